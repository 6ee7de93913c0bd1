// Renders the icon drawing into the shipped image files:
//   icon.png (256 px), Tolvi-Pindo.ico (256 px) and logo_mark.png (176 px,
//   twice the splash's 88-px box so it stays sharp on high-density screens).
// Built and run by scripts/render-assets.sh; the outputs are committed in assets/.
// With --hicolor it renders the icon theme's sizes instead (the build does,
// for the installed program): OUT/NxN/apps/NAME.png.
#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

static bool render(QSvgRenderer& svg, int size, const QString& path, const char* format) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    if (!img.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

static int render_hicolor(QSvgRenderer& svg, const QString& out, const QString& name) {
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir) || !render(svg, size, dir + "/" + name + ".png", "PNG")) return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool hicolor = argc == 5 && QByteArray(argv[1]) == "--hicolor";
    if (argc != 3 && !hicolor) {
        std::fprintf(stderr, "usage: render_assets ICON.svg ASSETS_DIR\n"
                             "       render_assets --hicolor ICON.svg OUT_DIR NAME\n");
        return 2;
    }
    const char* svg_file = argv[hicolor ? 2 : 1];
    QSvgRenderer svg{QString::fromLocal8Bit(svg_file)};
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", svg_file);
        return 1;
    }
    if (hicolor) return render_hicolor(svg, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    const bool ok = render(svg, 256, out + "/icon.png", "PNG") && render(svg, 256, out + "/Tolvi-Pindo.ico", "ICO") &&
                    render(svg, 176, out + "/logo_mark.png", "PNG");
    return ok ? 0 : 1;
}
