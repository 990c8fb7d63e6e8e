#pragma once

#include "cell.h"
#include "cellrange.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace QXlsx {

// The cells and column widths of one sheet, kept by column: each column is
// a series of runs of consecutive rows. A run of numbers in one format holds
// the bare values, so a long session's curve columns cost 8 bytes a cell;
// other cells carry their own format. Memory follows the cells present,
// whatever their row numbers, and any writing order costs a logarithmic
// look-up per cell.
class Worksheet
{
public:
    // Visits one cell: its row, column, value and format index; false stops.
    using CellVisitor = std::function<bool(int row, int column, const Cell& cell, int format)>;

    explicit Worksheet(const QString& name);
    ~Worksheet();

    QString name() const;

    // Positions are 1-based and must lie inside the sheet limits; format is
    // an index into the document's formats, 0 being the default.
    void setCell(int row, int column, const Cell& cell, int format);
    void removeCell(int row, int column);
    std::optional<Cell> cellAt(int row, int column) const;

    // The rectangle spanning every stored cell.
    CellRange dimension() const;
    // Every cell in row order, columns ascending within a row; false when
    // the visitor stopped.
    bool forEachCell(const CellVisitor& visit) const;
    // About what the cells take in memory, texts' characters not included.
    qint64 memoryBytes() const;

    void setColumnWidth(int column, double width);
    const std::map<int, double>& columnWidths() const;

private:
    // Consecutive rows of one column: bare numbers in one format, or cells
    // with their own formats, among which a removed cell leaves a hole.
    class Run
    {
    public:
        // An empty run of the kind that holds the cell.
        Run(const Cell& first, int format);

        int size() const;
        bool isHole(int index) const;
        std::optional<Cell> at(int index) const;
        int formatAt(int index) const;
        // Whether the cell can follow the last one in this run.
        bool canAppend(const Cell& cell, int format) const;
        // Each of these gives the bytes it added (or, negative, freed).
        qint64 append(const Cell& cell, int format);
        qint64 set(int index, const Cell& cell, int format);
        qint64 remove(int index);

    private:
        struct Entry
        {
            int format; // kHole for a removed cell
            Cell cell;
        };
        static constexpr int kHole = -1;

        qint64 makeGeneral();

        bool m_numbers;
        int m_format;
        std::vector<double> m_values;
        std::vector<Entry> m_entries;
    };
    using Column = std::map<int, Run>; // by the run's first row

    static std::optional<int> firstRowOf(const Column& column);

    QString m_name;
    std::map<int, Column> m_columns;
    std::map<int, double> m_columnWidths;
    qint64 m_bytes = 0;
};

} // namespace QXlsx
