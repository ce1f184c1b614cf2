#include "app/singlerun.h"

#include <QCoreApplication>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include <memory>
#include <vector>

namespace {

// The blocks stay attached until the process ends. On Linux a shared block outlives a
// process that merely exits while attached, and would then make every later start look
// like a second instance; detaching here, at exit, removes it with the last user.
// (A block left by a crash is removed by the attach-and-detach at the next start.)
std::vector<std::unique_ptr<QSharedMemory>> &heldBlocks()
{
    static std::vector<std::unique_ptr<QSharedMemory>> blocks;
    return blocks;
}

} // namespace

QString SingleRun::semaphoreKey(const QString &applicationName)
{
    return QStringLiteral("Veltonimar") + applicationName;
}

QString SingleRun::sharedMemoryKey(const QString &applicationName)
{
    return QStringLiteral("Veltonimar_memory") + applicationName;
}

SingleRun::SingleRun()
{
    heldBlocks(); // built before anything can be handed to it
    const QString name = QCoreApplication::applicationName();

    // Serialises the attach-or-create decision between instances starting together. A
    // semaphore that cannot be had is ignored: the check goes on without it.
    QSystemSemaphore semaphore(semaphoreKey(name), 1, QSystemSemaphore::Open);
    const bool acquired = semaphore.acquire();

    {
        // Attaching and detaching at once removes a block that a crashed instance left.
        QSharedMemory stale(sharedMemoryKey(name));
        stale.attach(QSharedMemory::ReadWrite);
    }

    auto block = std::make_unique<QSharedMemory>(sharedMemoryKey(name));
    if (block->attach(QSharedMemory::ReadWrite)) {
        alreadyRunning = true;
        if (block->size() >= 1 && block->lock()) {
            static_cast<char *>(block->data())[0] = 1;
            block->unlock();
        }
    } else {
        alreadyRunning = false;
        if (block->create(1, QSharedMemory::ReadWrite) && block->lock()) {
            static_cast<char *>(block->data())[0] = 0;
            block->unlock();
        }
        connect(&timer, &QTimer::timeout, this, &SingleRun::timeOver, Qt::UniqueConnection);
        timer.start(1000);
    }
    sharedMemory = block.get();
    heldBlocks().push_back(std::move(block));

    if (acquired)
        semaphore.release(1);
}

SingleRun::~SingleRun() = default;

void SingleRun::timeOver()
{
    if (!sharedMemory || !sharedMemory->isAttached() || sharedMemory->size() < 1)
        return;
    if (!sharedMemory->lock())
        return;
    char *flag = static_cast<char *>(sharedMemory->data());
    const bool requested = flag[0] != 0;
    if (requested)
        flag[0] = 0;
    sharedMemory->unlock();
    // Emitted outside the block's lock: a slot may take its time.
    if (requested)
        emit anotherExecuted();
}
