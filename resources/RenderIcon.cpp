// Build tool: renders the application icon's SVG to PNG files of the given sizes.
//   quorvel_render_icon <icon.svg> <hicolor folder> <bundle png> <size>...
// writes <hicolor folder>/<N>x<N>/apps/quorvel.png for every size, and the largest size again
// as <bundle png>.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

bool render(QSvgRenderer& svg, int size, const QString& file) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        svg.render(&painter, QRectF(0, 0, size, size));
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    return image.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // Painting an SVG into an image needs no window system, so no application object.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.size() < 5) {
        std::fprintf(stderr,
                     "usage: quorvel_render_icon <icon.svg> <hicolor folder> <bundle png> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(arguments[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "quorvel_render_icon: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    int largest = 0;
    for (int i = 4; i < arguments.size(); ++i) {
        const int size = arguments[i].toInt();
        const QString file = QStringLiteral("%1/%2x%2/apps/quorvel.png").arg(arguments[2]).arg(size);
        if (size <= 0 || !render(svg, size, file)) {
            std::fprintf(stderr, "quorvel_render_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
        largest = std::max(largest, size);
    }
    if (!render(svg, largest, arguments[3])) {
        std::fprintf(stderr, "quorvel_render_icon: cannot write %s\n", qPrintable(arguments[3]));
        return 1;
    }
    return 0;
}
