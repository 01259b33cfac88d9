// The mask checker on whole files, as --check-mask runs it without a database:
// built on a main window offscreen. Every finding points at a character of the
// file and belongs to a tag that was read; sorted by place, the findings go
// line by line, column by column; errors point at what they are about (a refused
// name, a field that stores nothing, a column twice) or, for an empty file, at its start.
#include "app/masktools.h"
#include "util/ascii.h"
#include "mask/checker.h"

#include <QApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const mask::MaskSource src(raw);
    std::vector<mask::Finding> findings = app::checkmaskonwindow(src);
    // What the window left to be deleted later would pile up between inputs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const std::size_t tags = mask::readtags(src).size();
    std::size_t errors = 0;
    for (const mask::Finding &f : findings) {
        // An empty file has no character to point at: its one finding is at its start.
        if ((f.offset >= raw.size() && !(f.code == "mask-empty" && f.offset == 0)) || f.text.empty())
            std::abort();
        if (f.tag != std::size_t(-1) && f.tag >= tags)
            std::abort();
        if (f.code.empty())
            std::abort();
        if (f.severity == mask::Severity::Error) {
            ++errors;
            // Each error at what it is about: a refused name or a column that is
            // no plain name at its attribute, a tag at its "<", a quote at itself
            // (also one that cuts a value), a default longer than the field at its
            // "default", a mnemonic at its caption, a file saved as UTF-8 at its first such letter.
            if (f.code == "mask-empty") {
                if (f.offset != 0)
                    std::abort();
                continue;
            }
            const char at = util::lowerAscii(raw[f.offset]);
            const bool fieldError = f.code == "field-not-plain" || f.code == "field-empty" || f.code == "field-twice" ||
                                    f.code == "field-without-name";
            const bool placed = f.code == "name-refused"            ? at == 'n'
                                : fieldError                        ? at == 'f'
                                : f.code == "field-misspelled"      ? at >= 'a' && at <= 'z'
                                : f.code == "unknown-tag"           ? at == '<'
                                : f.code == "unclosed-quote"        ? at == '"'
                                : f.code == "quote-in-value"        ? at == '"'
                                : f.code == "default-too-long"      ? at == 'd'
                                : f.code == "mnemonic-window-key"   ? at == 'c'
                                : f.code == "encoding-utf8"         ? static_cast<unsigned char>(at) >= 0x80
                                                                    : false;
            if (!placed)
                std::abort();
        }
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const mask::Finding &a, const mask::Finding &b) { return a.offset < b.offset; });
    std::pair<int, int> last{1, 1};
    for (const mask::Finding &f : findings) {
        const std::pair<int, int> at = src.lineColumn(f.offset);
        if (at < last || at.second < 1)
            std::abort();
        last = at;
    }
    const std::string report = mask::formatfindings(src, "m", findings);
    const std::string count = std::to_string(errors) + " Fehler, " +
                              std::to_string(findings.size() - errors) + " Warnungen\n";
    if (!report.ends_with(count))
        std::abort();
    return 0;
}
