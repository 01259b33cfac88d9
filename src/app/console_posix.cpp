/*
 * Converts argv through the locale's encoding and writes text as UTF-8 by byte count, so embedded
 * zeros pass through too.
 */
#include "app/console.h"

namespace app {

QStringList commandLineArguments(int argc, char *argv[])
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

void printText(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace app
