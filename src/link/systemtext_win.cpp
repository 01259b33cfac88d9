#include "link/socket.h"

#include <windows.h>

namespace srvlink {

// The system's own text, in the ANSI code page (Windows-1252 on the desks this
// runs on), without the line break and full stop the message comes with.
std::string systemText(int wsa)
{
    char buffer[512];
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               DWORD(wsa), 0, buffer, sizeof buffer, nullptr);
    while (n > 0 && (static_cast<unsigned char>(buffer[n - 1]) <= ' ' || buffer[n - 1] == '.'))
        --n;
    if (n == 0)
        return "Socket error " + std::to_string(wsa);
    return std::string(buffer, n);
}

} // namespace srvlink
