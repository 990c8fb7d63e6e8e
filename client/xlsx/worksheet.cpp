/*
 * Stores a sheet's cells as a map of columns, each a map from first row to a run of consecutive
 * rows. Writing, removing and looking up share one search: take the last run starting at or before
 * the row, then use the distance from its start as index. A run begins compact, as bare doubles,
 * when its first cell is a number, and turns into general entries once a cell no longer fits. Each
 * change reports its byte difference, which the sheet sums in m_bytes. Reading in row order merges
 * the columns through a heap.
 */
#include "worksheet.h"

#include <algorithm>
#include <climits>
#include <queue>

namespace QXlsx {

namespace {

// What a map node costs beyond its value: links, colour and the allocator's
// header.
constexpr qint64 kNodeBytes = 48;

// Grows by an eighth instead of doubling: a column written top to bottom
// then wastes at most an eighth of its values.
template <typename T>
void makeRoom(std::vector<T>& values)
{
    // The added 4 gets small vectors going, where an eighth rounds to 0: capacities run 0, 4, 8,
    // 13.
    if (values.size() == values.capacity())
        values.reserve(values.capacity() + values.capacity() / 8 + 4);
}

bool isNumber(const Cell& cell)
{
    return cell.cellType() == Cell::NumberType;
}

} // namespace

// ---- Run -------------------------------------------------------------------

Worksheet::Run::Run(const Cell& first, int format)
    : m_numbers(isNumber(first))
    , m_format(format)
{
}

int Worksheet::Run::size() const
{
    // Holes count too, so the run's first row plus size() is the row just after its last cell.
    return static_cast<int>(m_numbers ? m_values.size() : m_entries.size());
}

bool Worksheet::Run::isHole(int index) const
{
    return !m_numbers && m_entries[index].format == kHole;
}

std::optional<Cell> Worksheet::Run::at(int index) const
{
    if (m_numbers)
        return Cell(m_values[index]);
    if (isHole(index))
        return std::nullopt;
    return m_entries[index].cell;
}

int Worksheet::Run::formatAt(int index) const
{
    return m_numbers ? m_format : m_entries[index].format;
}

bool Worksheet::Run::canAppend(const Cell& cell, int format) const
{
    // A general run takes no numbers at its end, even if it began as a number run; the number
    // starts a new run, where those that follow can be stored compactly.
    return m_numbers ? isNumber(cell) && format == m_format : !isNumber(cell);
}

qint64 Worksheet::Run::append(const Cell& cell, int format)
{
    if (m_numbers) {
        makeRoom(m_values);
        m_values.push_back(cell.number());
        return sizeof(double);
    }
    makeRoom(m_entries);
    m_entries.push_back({format, cell});
    return sizeof(Entry);
}

qint64 Worksheet::Run::set(int index, const Cell& cell, int format)
{
    if (m_numbers && isNumber(cell) && format == m_format) {
        m_values[index] = cell.number();
        return 0;
    }
    // Another type or format forces the whole run into general form. Filling a hole also ends up
    // here, at no cost, as the run is general already.
    const qint64 added = makeGeneral();
    m_entries[index] = {format, cell};
    return added;
}

qint64 Worksheet::Run::remove(int index)
{
    // Removing from the middle keeps later cells at their index. Bare numbers cannot mark a hole,
    // so the run is converted first and the removal can increase the memory used.
    if (index + 1 < size()) {
        const qint64 added = makeGeneral();
        m_entries[index].format = kHole;
        return added;
    }
    // The last cell goes, and the holes before it: a run ends with a cell.
    if (m_numbers) {
        m_values.pop_back();
        return -qint64(sizeof(double));
    }
    qint64 freed = 0;
    // With entries cell, hole, cell, removing the last one pops two. If only holes came before it,
    // the run ends up empty and removeCell() has to erase it.
    do {
        m_entries.pop_back();
        freed += sizeof(Entry);
    } while (!m_entries.empty() && m_entries.back().format == kHole);
    return -freed;
}

qint64 Worksheet::Run::makeGeneral()
{
    if (!m_numbers)
        return 0;
    m_entries.reserve(m_values.size());
    for (const double value : m_values)
        m_entries.push_back({m_format, Cell(value)});
    m_numbers = false;
    // Counted before m_values is emptied; each value grows from a double to an Entry. Assigning a
    // new vector releases the storage, which clear() would keep.
    const qint64 added = qint64(m_values.size()) * qint64(sizeof(Entry) - sizeof(double));
    m_values = std::vector<double>();
    return added;
}

// ---- Worksheet -------------------------------------------------------------

Worksheet::Worksheet(const QString& name)
    : m_name(name)
{
}

Worksheet::~Worksheet() = default;

QString Worksheet::name() const
{
    return m_name;
}

void Worksheet::setCell(int row, int column, const Cell& cell, int format)
{
    auto [place, newColumn] = m_columns.try_emplace(column);
    if (newColumn)
        m_bytes += kNodeBytes + sizeof(*place);
    Column& runs = place->second;
    // The run before next is the only one that can hold or touch row. With a run at row 1 of size
    // 3, row 2 is overwritten at index 1, row 4 is appended at index 3, and row 6 starts a run of
    // its own.
    const auto next = runs.upper_bound(row);
    if (next != runs.begin()) {
        Run& run = std::prev(next)->second;
        const int index = row - std::prev(next)->first;
        if (index < run.size()) {
            m_bytes += run.set(index, cell, format);
            return;
        }
        // The next run starts after row, so appending never overlaps it.
        if (index == run.size() && run.canAppend(cell, format)) {
            m_bytes += run.append(cell, format);
            return;
        }
    }
    // The run is created empty and the cell appended afterwards, so append() accounts for the
    // cell's bytes and only the node is added here.
    const auto made = runs.emplace_hint(next, row, Run(cell, format));
    m_bytes += kNodeBytes + sizeof(Column::value_type) + made->second.append(cell, format);
}

void Worksheet::removeCell(int row, int column)
{
    const auto place = m_columns.find(column);
    if (place == m_columns.end())
        return;
    Column& runs = place->second;
    const auto next = runs.upper_bound(row);
    if (next == runs.begin())
        return;
    const auto run = std::prev(next);
    const int index = row - run->first;
    if (index >= run->second.size() || run->second.isHole(index))
        return;
    m_bytes += run->second.remove(index);
    // Empty runs and columns are erased at once, giving back what setCell() charged for them.
    // dimension() relies on this when it takes a column's last run.
    if (run->second.size() > 0)
        return;
    runs.erase(run);
    m_bytes -= kNodeBytes + sizeof(Column::value_type);
    if (runs.empty()) {
        m_columns.erase(place);
        m_bytes -= kNodeBytes + sizeof(*place);
    }
}

std::optional<Cell> Worksheet::cellAt(int row, int column) const
{
    const auto place = m_columns.find(column);
    if (place == m_columns.end())
        return std::nullopt;
    const Column& runs = place->second;
    const auto next = runs.upper_bound(row);
    if (next == runs.begin())
        return std::nullopt;
    const auto run = std::prev(next);
    const int index = row - run->first;
    if (index >= run->second.size())
        return std::nullopt;
    return run->second.at(index);
}

CellRange Worksheet::dimension() const
{
    if (m_columns.empty())
        return CellRange();
    int firstRow = INT_MAX;
    int lastRow = 0;
    for (const auto& [column, runs] : m_columns) {
        // A run ends with a cell, so the last run's end is the column's.
        const auto& last = *runs.rbegin();
        // A last run starting at row 6 with 3 entries ends at row 8.
        lastRow = std::max(lastRow, last.first + last.second.size() - 1);
        // The first run's key is not enough here: its leading cells may have been removed, leaving
        // holes.
        firstRow = std::min(firstRow, firstRowOf(runs).value_or(INT_MAX));
    }
    return CellRange(firstRow, m_columns.begin()->first, lastRow, m_columns.rbegin()->first);
}

bool Worksheet::forEachCell(const CellVisitor& visit) const
{
    struct Cursor
    {
        int column;
        Column::const_iterator run;
        Column::const_iterator end;
        int index;

        int row() const { return run->first + index; }
        // Moves to the next cell from here on; false past the column's end.
        bool settle()
        {
            for (; run != end; ++run, index = 0) {
                for (; index < run->second.size(); ++index) {
                    if (!run->second.isHole(index))
                        return true;
                }
            }
            return false;
        }
    };
    // std::priority_queue puts the largest element on top, so the comparison is reversed to bring
    // up the lowest row, then the lowest column.
    const auto later = [](const Cursor& a, const Cursor& b) {
        return a.row() != b.row() ? a.row() > b.row() : a.column > b.column;
    };
    std::priority_queue<Cursor, std::vector<Cursor>, decltype(later)> cursors(later);
    for (const auto& [column, runs] : m_columns) {
        Cursor cursor{column, runs.begin(), runs.end(), 0};
        if (cursor.settle())
            cursors.push(cursor);
    }
    // The heap has one cursor per unfinished column, each resting on a real cell, so at() has a
    // value to dereference. The cursors hold map iterators, so the visitor must not change the
    // sheet; the cell it receives is a temporary that ends with the call.
    while (!cursors.empty()) {
        Cursor cursor = cursors.top();
        cursors.pop();
        const Run& run = cursor.run->second;
        if (!visit(cursor.row(), cursor.column, *run.at(cursor.index), run.formatAt(cursor.index)))
            return false;
        ++cursor.index;
        if (cursor.settle())
            cursors.push(cursor);
    }
    return true;
}

qint64 Worksheet::memoryBytes() const
{
    return m_bytes;
}

void Worksheet::setColumnWidth(int column, double width)
{
    m_columnWidths[column] = width;
}

const std::map<int, double>& Worksheet::columnWidths() const
{
    return m_columnWidths;
}

std::optional<int> Worksheet::firstRowOf(const Column& column)
{
    for (const auto& [first, run] : column) {
        for (int index = 0; index < run.size(); ++index) {
            if (!run.isHole(index))
                return first + index;
        }
    }
    return std::nullopt;
}

} // namespace QXlsx
