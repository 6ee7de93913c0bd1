// Renders the icon drawing into the shipped image files:
//   icon.png (256 px), Tolvi-Pindo.ico (256 px) and logo_mark.png (176 px,
//   twice the splash's 88-px box so it stays sharp on high-density screens).
// Built and run by scripts/render-assets.sh; the outputs are committed in assets/.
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

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_assets ICON.svg ASSETS_DIR\n");
        return 2;
    }
    QSvgRenderer svg{QString::fromLocal8Bit(argv[1])};
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const bool ok = render(svg, 256, out + "/icon.png", "PNG") && render(svg, 256, out + "/Tolvi-Pindo.ico", "ICO") &&
                    render(svg, 176, out + "/logo_mark.png", "PNG");
    return ok ? 0 : 1;
}
