// Draws the client's compiled-in images into the folder given as the only
// argument. The PNGs and the JPEG in client/res are its output; run it again
// after changing a drawing and commit the new files:
//   build/host/client/res/quor_makeicons client/res
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

const QColor kWhite(255, 255, 255);
// Glyphs on the white label bar and inside the white hover badges.
const QColor kInk(70, 84, 170);
const QColor kArrow(96, 96, 96);
const QColor kBrand(0, 147, 215);

using Drawing = std::function<void(QPainter &)>;

// Round caps reach half the width past each end point, so a line of width 6 from 19 to 45 covers
// 16 to 48.
QPen roundPen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Every button image is drawn on a 64 x 64 grid.
QImage paint(int width, int height, const QColor &background, const Drawing &draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the fill must come before any drawing, even for a
    // transparent background.
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

QImage icon(const Drawing &draw)
{
    return paint(64, 64, Qt::transparent, draw);
}

void plus(QPainter &p, const QColor &color)
{
    p.setPen(roundPen(color, 6));
    p.drawLine(QPointF(32, 19), QPointF(32, 45));
    p.drawLine(QPointF(19, 32), QPointF(45, 32));
}

// Builds the wheel as one path, 32 points for the rim and a circle for the hole, so that a single
// drawPath() fills it. The caller chooses pen and brush.
QPainterPath gear(QPointF centre, qreal outer, qreal inner, qreal hole)
{
    const int teeth = 8;
    QPainterPath path;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: two points on the outer radius, two in the gap.
        const bool top = (i % 4) == 1 || (i % 4) == 2;
        // Points lie 11.25 degrees apart, shifted back by half a step. The first tooth has its
        // outer points (i = 1 and 2) at 5.625 and 16.875 degrees, and the inner points at -5.625
        // and 28.125 give it sloping sides.
        const qreal angle = (i - 0.5) * M_PI / (teeth * 2);
        const qreal r = top ? outer : inner;
        const QPointF point = centre + QPointF(r * qCos(angle), r * qSin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    path.addEllipse(centre, hole, hole);
    // A point in the hole lies inside both the rim and the circle, so the odd-even rule leaves it
    // unfilled whichever way the two outlines run.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// The dot covers 15 to 23 down the grid and the stem, with its round caps, 26 to 49, which leaves
// a gap of 3 between them.
void infoGlyph(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(32, 19), 4, 4);
    p.setPen(roundPen(color, 6));
    p.drawLine(QPointF(32, 29), QPointF(32, 46));
}

// Leaves the painter without a pen, which drawToolHover() relies on when it fills its gear.
void badge(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(32, 32), 29, 29);
}

// The radius of 27 plus half the pen width gives an outer edge at 29, the same as the badge, so a
// button keeps its size when hovered.
void ring(QPainter &p, const QColor &color)
{
    p.setPen(roundPen(color, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 27, 27);
}

void drawAdd(QPainter &p)
{
    ring(p, kWhite);
    plus(p, kWhite);
}

void drawAddHover(QPainter &p)
{
    badge(p);
    plus(p, kInk);
}

void drawTool(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(gear(QPointF(32, 32), 29, 21, 9));
}

// The gear is smaller than in drawTool(): its teeth end at 22, leaving 7 units of white badge
// around them, and the badge also shows through the hole.
void drawToolHover(QPainter &p)
{
    badge(p);
    p.setBrush(kInk);
    p.drawPath(gear(QPointF(32, 32), 22, 16, 7));
}

void drawInfo(QPainter &p)
{
    ring(p, kWhite);
    infoGlyph(p, kWhite);
}

void drawInfoHover(QPainter &p)
{
    badge(p);
    infoGlyph(p, kInk);
}

// The shoulders are one cubic curve whose control points at y 36 pull its top up to 41.5, clear of
// the head, which ends at 33. Closing the path gives the flat lower edge at 58.
void drawUser(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(32, 21), 12, 12);
    QPainterPath shoulders;
    shoulders.moveTo(8, 58);
    shoulders.cubicTo(8, 36, 56, 36, 56, 58);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void drawTerminal(QPainter &p)
{
    p.setPen(roundPen(kInk, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5, 9, 54, 46), 6, 6);
    p.setPen(roundPen(kInk, 5));
    p.drawPolyline(QPolygonF({QPointF(16, 23), QPointF(26, 32), QPointF(16, 41)}));
    p.drawLine(QPointF(31, 42), QPointF(46, 42));
}

// The outline is a tag pointing right, and the filled dot near its tip stands for the hole.
void drawLabel(QPainter &p)
{
    QPainterPath tag;
    tag.moveTo(8, 16);
    tag.lineTo(38, 16);
    tag.lineTo(56, 32);
    tag.lineTo(38, 48);
    tag.lineTo(8, 48);
    tag.closeSubpath();
    p.setPen(roundPen(kInk, 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(38, 32), 4.5, 4.5);
}

void drawScreenshot(QPainter &p)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(5, 19, 54, 37), 6, 6);
    body.addRoundedRect(QRectF(22, 10, 20, 12), 3, 3);
    p.setPen(roundPen(kInk, 4));
    p.setBrush(Qt::NoBrush);
    // The body and the hump above it overlap between y 19 and 22. Merging them first makes the pen
    // follow the outer contour only, with no seam across the overlap.
    p.drawPath(body.simplified());
    p.drawEllipse(QPointF(32, 37), 10, 10);
}

void drawFolderOpen(QPainter &p)
{
    // Left open on purpose of shape: it starts at the front's lower left corner and ends at (50,
    // 28) on the front's top edge, so closing it would draw a stray line across the folder.
    QPainterPath back;
    back.moveTo(10, 50);
    back.lineTo(6, 14);
    back.lineTo(24, 14);
    back.lineTo(29, 20);
    back.lineTo(50, 20);
    back.lineTo(50, 28);
    QPainterPath front;
    front.moveTo(10, 50);
    front.lineTo(17, 28);
    front.lineTo(60, 28);
    front.lineTo(52, 50);
    front.closeSubpath();
    p.setPen(roundPen(kInk, 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    p.drawPath(front);
}

// The combo-box arrow's box is twice as wide as it is high.
void drawDown(QPainter &p)
{
    p.setPen(roundPen(kArrow, 5));
    // The chevron spans y 10 to 21, which centres it in the image's height of 32.
    p.drawPolyline(QPolygonF({QPointF(22, 10), QPointF(32, 21), QPointF(42, 10)}));
}

// The window icon: a rising curve on a chart card.
void drawBrand(QPainter &p)
{
    QLinearGradient shade(0, 0, 0, 256);
    shade.setColorAt(0, kBrand.lighter(115));
    shade.setColorAt(1, kBrand.darker(115));
    p.fillRect(QRectF(0, 0, 256, 256), shade);

    p.setPen(roundPen(QColor(255, 255, 255, 90), 4));
    // Gives three faint grid lines, at y 88, 144 and 200.
    for (int y = 88; y <= 200; y += 56)
        p.drawLine(QPointF(40, y), QPointF(216, y));
    p.setPen(roundPen(kWhite, 8));
    p.drawLine(QPointF(40, 32), QPointF(40, 216));
    p.drawLine(QPointF(40, 216), QPointF(224, 216));

    const QPolygonF curve({QPointF(56, 176), QPointF(96, 128), QPointF(132, 152),
                           QPointF(172, 84), QPointF(208, 60)});
    p.setPen(roundPen(kWhite, 12));
    p.drawPolyline(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    // The discs are 22 across against a stroke of 12, so the data points stand out as knots on the
    // curve.
    for (const QPointF &point : curve)
        p.drawEllipse(point, 11, 11);
}

struct Image
{
    const char *file;
    QImage image;
    const char *format;
};

} // namespace

// Exits with 2 for wrong arguments, 1 if an image could not be written and 0 otherwise. Painting
// shapes on a QImage needs no window system, so a QCoreApplication is enough; it also sets up the
// paths where Qt looks for image format plugins.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // All drawings are finished before the first file is written. The JPEG is converted to a
    // format without alpha, since JPEG cannot store any.
    const Image images[] = {
        {"add.png", icon(drawAdd), "PNG"},
        {"add_hover.png", icon(drawAddHover), "PNG"},
        {"tool.png", icon(drawTool), "PNG"},
        {"tool_hover.png", icon(drawToolHover), "PNG"},
        {"info.png", icon(drawInfo), "PNG"},
        {"info_hover.png", icon(drawInfoHover), "PNG"},
        {"user.png", icon(drawUser), "PNG"},
        {"terminal.png", icon(drawTerminal), "PNG"},
        {"label.png", icon(drawLabel), "PNG"},
        {"screenshot.png", icon(drawScreenshot), "PNG"},
        {"folder-open.png", icon(drawFolderOpen), "PNG"},
        {"down.png", paint(64, 32, Qt::transparent, drawDown), "PNG"},
        {"Brimlet.jpg", paint(256, 256, kBrand, drawBrand).convertToFormat(QImage::Format_RGB32), "JPG"},
    };
    int status = 0;
    for (const Image &entry : images) {
        const QString path = out.filePath(QString::fromLatin1(entry.file));
        // Comparing with a QByteArray compares the characters, not the pointers. JPEG gets quality
        // 90, and -1 asks for the format's default. The folder is not created, so a missing one
        // fails here.
        if (!entry.image.save(path, entry.format, entry.format == QByteArray("JPG") ? 90 : -1)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            // The loop goes on after a failure, so one run reports every file that could not be
            // written.
            status = 1;
        }
    }
    return status;
}
