// Build-time helper: converts one of the program's XPM icon images to PNG for the icon theme.
//   quillet_xpm_to_png <in.xpm> <out.png> <size>
// Succeeds only when the image reads, is exactly size x size pixels and the PNG is written;
// otherwise it prints the reason, removes any partial output and returns non-zero.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <in.xpm> <out.png> <size>\n", argv[0]);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    bool sizeOk = false;
    const int size = QByteArray(argv[3]).toInt(&sizeOk);
    if (!sizeOk || size <= 0) {
        std::fprintf(stderr, "xpm_to_png: bad size '%s'\n", argv[3]);
        return 2;
    }

    QImageReader reader(in, "xpm");
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "xpm_to_png: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    if (image.width() != size || image.height() != size) {
        std::fprintf(stderr, "xpm_to_png: %s is %dx%d, expected %dx%d\n", argv[1], image.width(),
                     image.height(), size, size);
        return 1;
    }
    if (!image.convertToFormat(QImage::Format_ARGB32).save(out, "png")) {
        QFile::remove(out);
        std::fprintf(stderr, "xpm_to_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
