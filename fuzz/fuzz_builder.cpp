// The mask builder on arbitrary mask texts: it must never crash, and must leave
// four tables of equal length, one row per tag it got to.
#include "mask/builder.h"
#include "mask/markup.h"
#include "ui/components.h"
#include "ui/widgets.h"
#include "util/errors.h"

#include <QApplication>
#include <cstdlib>

namespace {
// Gives the builder itself as the parent widget, plus its own component list and tables, which the
// target reads after the build. The members are destroyed before the QWidget base deletes the
// child widgets.
class FuzzHost : public QWidget, public mask::Host {
public:
    FuzzHost()
    {
        auto *sb = new ui::StatusBar(this);
        sb->setObjectName(QStringLiteral("sb"));
        components_.add(sb);
    }
    QWidget *hostWidget() override { return this; }
    ui::Components &components() override { return components_; }
    mask::Tables &tables() override { return tables_; }
    // A width of 100000 from the mask becomes 4000 and -5 becomes 1, so arbitrary numbers cannot
    // ask for a huge window; the height stays as it was.
    void setOuterWidth(int w) override { resize(std::clamp(w, 1, 4000), height()); }
    void setOuterHeight(int h) override { resize(width(), std::clamp(h, 1, 4000)); }
    ui::Components components_;
    mask::Tables tables_;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Must be set before the application is constructed, since that is when Qt picks its platform.
    // The static object then serves all inputs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // Counts the tags separately from the build, as the number of rows to expect.
    std::string clean = mask::removecomments(text);
    mask::TagReader reader(clean);
    size_t tags = 0;
    while (reader.next())
        ++tags;

    // A new host for each input, so rows of an earlier mask never enter the count.
    FuzzHost host;
    bool failed = false;
    try {
        mask::decodecompos(text, host, host, host.tables_);
    } catch (const util::Error &) {
        failed = true; // a refused name ends the build early
    }
    const mask::Tables &t = host.tables_;
    if (t.masknames.size() != t.maskfields.size() || t.maskfields.size() != t.maskparams.size() ||
        t.maskparams.size() != t.maskdefaults.size())
        std::abort();
    // With 5 tags a completed build must leave exactly 5 rows, while a refused one may leave 0 to
    // 5.
    if (failed ? t.masknames.size() > tags : t.masknames.size() != tags)
        std::abort();
    return 0;
}
