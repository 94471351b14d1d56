#include "OutputFixture.h"

#include <cstdlib>

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "DiskImage.h"

namespace vantrel::shell::testing {

std::vector<std::uint8_t> aviOfSeconds(const std::filesystem::path& file, int seconds) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) return {};
    QProcess process;
    process.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(seconds),
                           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QString::fromStdString(file.string())});
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return vantrel::testing::readWholeFile(file);
}

void OutputWindowTest::SetUp() {
    WindowTest::SetUp();
    temporaryFolder = dir.file("tmp");
    std::filesystem::create_directory(temporaryFolder);
    if (const char* tmpdir = std::getenv("TMPDIR")) savedTmpdir_ = tmpdir;
    ::setenv("TMPDIR", temporaryFolder.c_str(), 1);
    options.services.player = &player;
    options.services.links = &links;
    options.services.processes = &processes;
}

void OutputWindowTest::TearDown() {
    window.reset();
    if (savedTmpdir_)
        ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    WindowTest::TearDown();
}

void OutputWindowTest::openWindow(const std::vector<ListedEntry>& entries, std::uint64_t imageBytes) {
    image = dir.file("card.img");
    vantrel::testing::createImage(image, imageBytes);
    vantrel::testing::writeBytesAt(image, 0, vantrel::testing::offsetPattern(0, imageBytes));
    attach(image);
    window = std::make_unique<MainWindow>(session, dialogs, options);
    window->show();
    tree = control<QTreeView>(*window, "树型框1");
    session.scanState().nextFileNumber = 10'000'000;
    for (const ListedEntry& entry : entries) window->foundFiles().addEntry(entry.startSector, entry.sectorCount);
}

std::vector<std::uint8_t> OutputWindowTest::entryBytes(const ListedEntry& entry) const {
    return vantrel::testing::readBytesAt(image, static_cast<std::uint64_t>(entry.startSector) * 512,
                                         static_cast<std::size_t>(entry.sectorCount) * 512);
}

void OutputWindowTest::selectEntry(int index) { makeCurrent(tree, index); }

bool OutputWindowTest::progressTimerRuns() const {
    return window->findChild<QTimer*>(QStringLiteral("时钟1"))->isActive();
}

}  // namespace vantrel::shell::testing
