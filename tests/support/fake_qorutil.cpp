/*
 * Answers every library call from the fields of one global fake, which reset() replaces with a
 * default one. Close, write and the download-full bit depend on how many bytes have been written,
 * through reached(); data reads hand out toReceive front first.
 */
#include "fake_qorutil.h"

#include <algorithm>
#include <cstring>

namespace {
FakeQorutil g_fake;
} // namespace

LibraryDouble &activeLibraryDouble()
{
    return g_fake;
}

FakeQorutil &FakeQorutil::instance()
{
    return g_fake;
}

void FakeQorutil::reset()
{
    g_fake = FakeQorutil();
}

int32_t FakeQorutil::initOutcome()
{
    return initResult;
}

int32_t FakeQorutil::countOutcome()
{
    return devCount;
}

int32_t FakeQorutil::nameOutcome(int32_t index, char *szName)
{
    // An index past the list, or a nullopt entry, fails and leaves szName untouched.
    if (index < 0 || index >= names.size() || !names[index])
        return 0;
    const QByteArray &name = *names[index];
    // Exactly what the script says, up to the whole buffer: no zero is added.
    std::memcpy(szName, name.constData(), std::min<std::size_t>(name.size() + 1, QOR_NAME_SIZE));
    return 1;
}

int32_t FakeQorutil::defaultOutcome()
{
    return defaultDev;
}

LibraryDouble::Open FakeQorutil::openOutcome()
{
    if (!openSucceeds)
        return Open::Refused;
    return openGivesNoHandle ? Open::OpenedWithoutHandle : Open::Opened;
}

namespace {
bool reached(qsizetype after)
{
    // -1 never triggers; with after 2, true from the second byte written on.
    return after >= 0 && g_fake.written.size() >= after;
}
} // namespace

int32_t FakeQorutil::closeOutcome()
{
    return closeSucceeds && !reached(closeFailsAfter);
}

int32_t FakeQorutil::statusReadOutcome(std::uint8_t &value)
{
    if (!statusReadSucceeds)
        return 0;
    value = status ? *status : (toReceive.empty() ? QOR_STATUS_UPLOAD_EMPTY : 0);
    if (reached(fullAfter))
        value |= QOR_STATUS_DOWNLOAD_FULL;
    return 1;
}

int32_t FakeQorutil::dataReadOutcome(std::uint8_t &value)
{
    // With readFailsAfter 2, the third data read fails.
    if (!dataReadSucceeds || toReceive.empty() || (readFailsAfter >= 0 && g_fake.received.size() >= readFailsAfter))
        return 0;
    value = toReceive.front();
    toReceive.pop_front();
    return 1;
}

int32_t FakeQorutil::writeOutcome(std::uint8_t /*value*/)
{
    return writeSucceeds && !reached(writeFailsAfter);
}
