// Time of HomescreenApps::setButtons with eight pages of 19 buttons each, against the
// one-frame budget of 16 ms.
//
//   bench_homescreen [--count N] [--warmup N]
//
// Three series, each as median, p90 and maximum: the call alone; the call followed by
// the posted polish and layout requests and a synchronous repaint of the shown window
// (what the user waits for before the new buttons are on the screen); and the release
// of the previous pages by the event loop, which runs after the frame. The home page sits in a plain 480 × 720
// window under the offscreen platform; the style sheet of the light theme is applied,
// so the buttons are polished as in the program. Runs in a temporary home.

#include "benchsupport.h"
#include "core/textcatalog.h"
#include "platform/riplatform.h"
#include "server/wire/records.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/testappcontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVector>

#include <cstdio>

namespace {

RecordList fullLists()
{
    RecordList lists;
    for (int i = 0; i < 8; ++i) {
        RecordPtr record(new QByteArray(kButtonListRecordSize, '\0'));
        wire::setTextField(
            *record, wire::kButtonListShortNameOffset, wire::kButtonListShortNameSize, "P" + QByteArray::number(i));
        wire::setTextField(
            *record, wire::kButtonListTitleOffset, wire::kButtonListTitleSize, "Seite " + QByteArray::number(i + 1));
        for (int j = 0; j < wire::kButtonEntryCount; ++j) {
            const int base = wire::kButtonEntriesOffset + wire::kButtonEntrySize * j;
            wire::setTextField(*record, base, wire::kButtonCaptionSize, "Taste " + QByteArray::number(j + 1));
            (*record)[base + wire::kButtonActionLetterOffset] = "zdhkm"[j % 5];
            wire::setTextField(*record, base + wire::kButtonParameterOffset, wire::kButtonParameterSize, "B");
        }
        lists.append(record);
    }
    return lists;
}

struct Series
{
    const char* name;
    QVector<double> ms;

    void print() const
    {
        const bench::Stats s = bench::summarize(ms);
        std::printf("%-34s median %7.3f ms   p90 %7.3f ms   max %7.3f ms\n", name, s.median, s.p90, s.max);
    }
};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchHome home;
    if (!home.isValid())
        return 1;

    QApplication app(argc, argv);
    bench::setApplicationIdentity();
    const int count = bench::intOption(app.arguments(), QStringLiteral("--count"), 200);
    const int warmup = bench::intOption(app.arguments(), QStringLiteral("--warmup"), 20);
    bench::loadCatalogAndLightSheet();

    QWidget window;
    rt750test::TestAppContext context(&window);
    auto* page = new HomescreenPage(context);
    window.resize(480, 720);
    page->resize(480, 720);
    window.show();
    QCoreApplication::processEvents();

    const RecordList lists = fullLists();
    Series call{"setButtons", {}};
    Series frame{"setButtons + polish, layout, repaint", {}};
    Series release{"release of the previous pages", {}};
    for (int i = 0; i < warmup + count; ++i) {
        QElapsedTimer t;
        t.start();
        page->apps()->setButtons(lists);
        const double callMs = msSince(t);
        // Polish and layout requests, as the event loop delivers them before painting.
        QCoreApplication::sendPostedEvents();
        window.repaint();
        const double frameMs = msSince(t);
        t.restart();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double releaseMs = msSince(t);
        if (i >= warmup) {
            call.ms.append(callMs);
            frame.ms.append(frameMs);
            release.ms.append(releaseMs);
        }
    }
    if (page->apps()->pageCount() != 8 || page->apps()->buttonsOfPage(7).size() != 19) {
        std::fprintf(stderr, "unexpected button area: %d pages\n", page->apps()->pageCount());
        return 1;
    }
    std::printf("8 pages x 19 buttons, %d runs after %d warm-up runs, budget 16 ms per frame\n", count, warmup);
    call.print();
    frame.print();
    release.print();
    return 0;
}
