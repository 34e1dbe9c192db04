// Reads an arbitrary file as the offline queue's journal. Whatever the reader makes of
// it, the queue it returns must survive a rewrite unchanged (with the marks of bookings
// on their way), and a file that read without damage must read the same when a snapshot
// of its queue follows as the next record.

#include "data/queuejournal.h"
#include "fuzzsupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzzsupport::quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const QueueJournal::Contents c = QueueJournal::decodeContents(file);
    FUZZ_CHECK(c.unreadable >= 0);
    FUZZ_CHECK(c.result == QueueJournal::ReadResult::Ok || c.result == QueueJournal::ReadResult::Damaged);
    FUZZ_CHECK(c.result == QueueJournal::ReadResult::Ok || !c.error.isEmpty());
    // Every entry takes at least its two lengths in the file.
    FUZZ_CHECK(qint64(c.queue.size()) * 8 <= qint64(size));

    const QByteArray rewritten = QueueJournal::fileMagic() + QueueJournal::encodeSnapshot(c.serial, c.queue);
    const QueueJournal::Contents again = QueueJournal::decodeContents(rewritten);
    FUZZ_CHECK(again.result == QueueJournal::ReadResult::Ok);
    FUZZ_CHECK(again.error.isEmpty() && again.unreadable == 0);
    FUZZ_CHECK(again.queue == c.queue);
    for (int i = 0; i < c.queue.size(); ++i)
        FUZZ_CHECK(again.queue.at(i).sending == c.queue.at(i).sending);

    // Records follow only in the journal's own form, not in the earlier single copy.
    if (c.result == QueueJournal::ReadResult::Ok && c.error.isEmpty() && c.serial < INT64_MAX
        && file.startsWith(QueueJournal::fileMagic())) {
        const QueueJournal::Contents longer
            = QueueJournal::decodeContents(file + QueueJournal::encodeSnapshot(c.serial + 1, c.queue));
        FUZZ_CHECK(longer.result == QueueJournal::ReadResult::Ok);
        FUZZ_CHECK(longer.queue == c.queue);
    }
    return 0;
}
