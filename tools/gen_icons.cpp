// Renders the program's icon sets and page images from the Material Design icon font.
//   gen_icons <font.ttf> <resources folder>
// Writes etc/ico/material/black/*.png, etc/ico/material/white/*.png and images/*.png.
#include <QColor>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>

namespace {

// Paints glyphs of an icon font into PNG files in two passes: flat icons from the table, once in
// black and once in white, then larger pictures with a white glyph on a gradient shape. main loads
// the font first, because the family name it reports is what glyphFont builds both sizes from.
// Each pass asks hasGlyph before it paints with drawGlyph and writes with save. The first failure
// ends the run with exit code 1, and files written up to then stay on disk.
struct Glyph
{
    const char* name;
    uint codepoint;
};

// Program icon name -> Material glyph (codepoints from the font's codepoint table).
const Glyph kIcons[] = {
    {"ic_arrow", 0xe5c4}, // arrow_back
    {"ic_delete_forever", 0xe92b},
    {"ic_file_download", 0xe2c4},
    {"ic_file_upload", 0xe2c6},
    {"ic_gps_fixed", 0xe1b3},
    {"ic_gps_not_fixed", 0xe1b4},
    {"ic_gps_off", 0xe1b5},
    {"ic_help_outline", 0xe8fd},
    {"ic_info_outline", 0xe88f},
    {"ic_looks_1", 0xe400}, // looks_one
    {"ic_looks_2", 0xe401}, // looks_two
    {"ic_looks_3", 0xe3fb},
    {"ic_looks_4", 0xe3fd},
    {"ic_looks_5", 0xe3fe},
    {"ic_looks_6", 0xe3ff},
    {"ic_menu", 0xe5d2},
    {"ic_message", 0xe0c9},
    {"ic_mode_edit", 0xe254},
    {"ic_phonelink_ring", 0xe0dd},
    {"ic_profile", 0xe7fd}, // person
    {"ic_profile_add", 0xe7fe}, // person_add
    {"ic_qrcode", 0xef6b}, // qr_code
    {"ic_question_answer", 0xe8af},
    {"ic_search", 0xe8b6},
    {"ic_settings", 0xe8b8},
    {"ic_settings_ethernet", 0xe8be},
    {"ic_share", 0xe80d},
    {"ic_signal_cellular_off", 0xe1d0},
    {"ic_sort", 0xe164},
    {"ic_stars", 0xe8d0},
    {"ic_system_update", 0xe62a},
    {"ic_today", 0xe8df},
    {"ic_view_agenda", 0xe8e9},
    {"ic_view_column", 0xe8ec},
    {"user", 0xe7fd}, // person
};

// One picture of the second pass. Unlike a Glyph name, file already carries its .png ending. The
// gradient runs from top down to bottom, and round chooses a circle over a rounded square.
struct Image
{
    const char* file;
    uint codepoint;
    QColor top;
    QColor bottom;
    bool round;
};

// Twice the largest size the program shows them at, for screens at 200 %.
const int kIconSize = 96;
const int kImageSize = 128;

// Tested before painting because drawText reports no error for a character the font lacks; the run
// would otherwise go on and save a wrong picture.
bool hasGlyph(const QFont& font, uint codepoint)
{
    return QFontMetrics(font).inFontUcs4(codepoint);
}

// The length 1 passed to fromUcs4 is required, since codepoint is a single value with no
// terminating zero after it. Centring goes by the font's metrics for the character, not by its
// inked pixels.
void drawGlyph(QPainter& p, const QFont& font, uint codepoint, const QRect& rect, const QColor& color)
{
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
}

bool save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The size is in pixels, not points, so the result does not depend on the screen's DPI. Without
// hinting the outlines are not pulled onto the pixel grid and keep their drawn shape.
QFont glyphFont(const QString& family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, whose constructor loads the platform plugin. With
    // offscreen the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts need this object to exist. It also removes the options Qt itself understands from argc
    // and argv, so the count below sees only what remains.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_icons <MaterialIcons-Regular.ttf> <resources folder>\n");
        return 2;
    }
    // A failed load gives -1. The family list is checked as well because first() must not be
    // called on an empty list.
    const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    if (fontId < 0 || QFontDatabase::applicationFontFamilies(fontId).isEmpty()) {
        std::fprintf(stderr, "cannot load font %s\n", argv[1]);
        return 1;
    }
    const QString family = QFontDatabase::applicationFontFamilies(fontId).first();
    const QDir out(QString::fromLocal8Bit(argv[2]));

    const QFont iconFont = glyphFont(family, kIconSize);
    const struct
    {
        const char* folder;
        QColor color;
    } sets[] = {{"etc/ico/material/black", QColor(0, 0, 0)}, {"etc/ico/material/white", QColor(255, 255, 255)}};
    for (const auto& set : sets) {
        // mkpath creates missing parent folders too and succeeds when the folder is already there,
        // so the tool can be run again over earlier output.
        if (!out.mkpath(QString::fromLatin1(set.folder)))
            return 1;
        for (const Glyph& g : kIcons) {
            if (!hasGlyph(iconFont, g.codepoint)) {
                std::fprintf(stderr, "font has no glyph U+%04X for %s\n", g.codepoint, g.name);
                return 1;
            }
            QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised memory, so the transparent background has to be
            // filled in.
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            drawGlyph(p, iconFont, g.codepoint, image.rect(), set.color);
            // Painting is finished before the image is read for saving.
            p.end();
            const QString path
                = out.filePath(QStringLiteral("%1/%2.png").arg(QLatin1String(set.folder), QLatin1String(g.name)));
            if (!save(image, path))
                return 1;
        }
    }

    const Image images[] = {
        {"tev.png", 0xe8b5 /* schedule */, QColor(33, 181, 120), QColor(22, 107, 72), false},
        {"profileFree.png", 0xe7fd /* person */, QColor(129, 189, 32), QColor(64, 94, 15), true},
        {"profileBusiness.png", 0xe0af /* business */, QColor(37, 145, 219), QColor(24, 84, 125), true},
        {"profileEnterprise.png", 0xe7ee /* domain */, QColor(186, 52, 164), QColor(94, 25, 83), true},
    };
    if (!out.mkpath(QStringLiteral("images")))
        return 1;
    // The product is taken first: 128 * 5 = 640, then / 8 gives 80 pixels, which leaves a border
    // of the shape around the glyph. Written as 5 / 8 * kImageSize, integer division would give 0.
    const QFont imageFont = glyphFont(family, kImageSize * 5 / 8);
    for (const Image& im : images) {
        if (!hasGlyph(imageFont, im.codepoint)) {
            std::fprintf(stderr, "font has no glyph U+%04X for %s\n", im.codepoint, im.file);
            return 1;
        }
        QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Vertical, since both x values are 0. It spans the whole image height, so the shape,
        // which starts at y = 2, begins just past the pure top colour.
        QLinearGradient gradient(0, 0, 0, kImageSize);
        gradient.setColorAt(0, im.top);
        gradient.setColorAt(1, im.bottom);
        QPainterPath shape;
        // A margin of 2 pixels on each side leaves 124 by 124, so the smoothed edge is not cut off
        // at the image border. The corner radius of the square form is 128 / 6.0, about 21.3.
        const QRectF area(2, 2, kImageSize - 4, kImageSize - 4);
        if (im.round)
            shape.addEllipse(area);
        else
            shape.addRoundedRect(area, kImageSize / 6.0, kImageSize / 6.0);
        p.fillPath(shape, gradient);
        // Drawn after the fill, which would otherwise cover the glyph.
        drawGlyph(p, imageFont, im.codepoint, image.rect(), Qt::white);
        p.end();
        if (!save(image, out.filePath(QStringLiteral("images/%1").arg(QLatin1String(im.file)))))
            return 1;
    }
    return 0;
}
