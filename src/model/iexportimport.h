#pragma once

class ExportImportStream;

// A participant of the export and import of all data: it fills the JSON object of a stream
// on export and reads it on import. Every stored object takes part, and so does the event
// journal.
class IExportImport
{
public:
    virtual void exportData(ExportImportStream &stream) = 0;
    virtual void importData(ExportImportStream &stream) = 0;

protected:
    // Participants are never deleted through this interface.
    ~IExportImport() = default;
};
