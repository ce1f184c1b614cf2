// The application's side of the OPC shared-memory export: off, waiting (setting on, not
// yet exported) and running (exported in every timer cycle).

#include "app/iveltoapplication.h"

#include "app/sharedmemopc.h"
#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "model/dbparamcontainerlisttype.h"
#include "polling/idevice.h"

namespace {

SharedMemOPC *makeExport()
{
    auto *opc = new SharedMemOPC(DBConnector::instance()->getDbName(), true);
    qCDebug(logCategoryInfo()) << "OPCserver now create";
    return opc;
}

} // namespace

bool IVeltoApplication::initOpcExport()
{
    const bool on = isOpcServerEnabled();
    qCDebug(logCategoryInfo()) << (on ? "OPC Enabled " : "OPC DISABLED");
    if (on && !opcExport) {
        opcExport.reset(makeExport());
        // The object must go before the process does, or the reader never sees the mark.
        connect(this, &QCoreApplication::aboutToQuit, this, &IVeltoApplication::closeOpcExport,
                Qt::UniqueConnection);
    }
    return on;
}

void IVeltoApplication::updateOpcExport()
{
    const bool on = isOpcServerEnabled();
    if (opcStarted) {
        if (!on) {
            // The object stays, unwritten; its blocks keep their last content.
            opcLastReadSec = 0;
            opcStarted = false;
            return;
        }
        if (opcExport) {
            opcExport->update(getDeviceList());
            opcLastReadSec = opcExport->secondsSinceLastRead();
        }
        return;
    }
    if (!on) {
        opcLastReadSec = 0;
        return;
    }
    if (!opcExport) {
        opcExport.reset(makeExport());
        connect(this, &QCoreApplication::aboutToQuit, this, &IVeltoApplication::closeOpcExport,
                Qt::UniqueConnection);
    }
    opcExport->update(getDeviceList());
    opcStarted = true;
    opcLastReadSec = 0;
}

void IVeltoApplication::closeOpcExport()
{
    opcStarted = false;
    opcLastReadSec = 0;
    opcExport.reset();
}
