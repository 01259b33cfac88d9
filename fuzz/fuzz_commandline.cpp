// The command line from arguments made of the input's bytes (a NUL between two
// arguments, as no argument can hold one). Every outcome is one action with
// only its own values set, and the client starts only when every argument is
// one of Qt's own options (or its value), which the application object takes.
#include "app/commandline.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {
constexpr std::string_view qtWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                            "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                            "style", "stylesheet", "display", "geometry", "name", "title",
                                            "qmljsdebugger"};
constexpr std::string_view qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// The only ones Qt's application object also reads as "-name=value" (tried out:
// it leaves "-platform=offscreen" over and starts on its default platform).
constexpr std::string_view qtReadsEquals[] = {"style", "stylesheet", "qmljsdebugger"};

bool among(std::string_view name, const auto &names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Written apart from the parser: are these arguments (without the program's
// name) nothing but Qt's own options as Qt reads them: "-name" or "--name", the
// value as the next argument or, where Qt reads it so, after "="?
bool onlyQtOptions(const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const std::string a = args[i].toStdString();
        if (a == "--")
            return i + 1 == args.size();
        if (a.size() < 2 || a[0] != '-')
            return false;
        std::string_view name(a);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const std::size_t eq = name.find('=');
        const bool hasValue = eq != std::string_view::npos;
        name = name.substr(0, eq);
        if (among(name, qtWithValue)) {
            if (hasValue && !among(name, qtReadsEquals))
                return false; // left over by Qt
            if (!hasValue && ++i == args.size())
                return false; // its value is missing
        } else if (!among(name, qtFlags) || hasValue) {
            return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    QStringList args;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
        args << QString::fromLocal8Bit(bytes.substr(at, end - at));
        at = end + 1;
    }
    const app::CommandLine cl = app::parsecommandline(QStringList{QStringLiteral("rozuzerodavazavo")} + args);

    using Action = app::CommandLine::Action;
    const bool journal = cl.action == Action::Journal || cl.action == Action::JournalRelease;
    const bool tool = cl.action == Action::CheckMask || cl.action == Action::PreviewMask ||
                      cl.action == Action::Diagnose || journal;
    const bool says = cl.action == Action::Help || cl.action == Action::Version || cl.action == Action::Usage;
    if (!tool && !says && cl.action != Action::Client)
        std::abort(); // no action at all
    if (says != !cl.text.isEmpty() || ((!tool || cl.action == Action::Diagnose || journal) && !cl.maskFile.isNull()))
        std::abort();
    if ((cl.action == Action::JournalRelease) != (cl.patient != 0) || cl.patient < 0)
        std::abort();
    if (cl.action != Action::CheckMask && (cl.withDatabase || !cl.database.isNull()))
        std::abort();
    if (cl.action != Action::PreviewMask && !cl.output.isNull())
        std::abort();
    if (cl.action == Action::CheckMask && !cl.withDatabase && !cl.database.isEmpty())
        std::abort();
    if (cl.format != app::CommandLine::Format::Text && cl.action != Action::CheckMask && cl.action != Action::Diagnose)
        std::abort();
    if (cl.strict && cl.action != Action::CheckMask)
        std::abort();
    if ((cl.action == Action::Client) != onlyQtOptions(args))
        std::abort();
    return 0;
}
