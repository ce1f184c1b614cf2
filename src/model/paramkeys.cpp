#include "model/paramkeys.h"

#include <QHash>

// The defaults of the catalogue; the owning classes construct their parameters with them.
#define VELTO_DEFINE_PARAM_DEFAULT(Name, Type, Secret, Key, Caption, Default)                      \
    template<> Type paramDefault<Params::Name>()                                                   \
    {                                                                                              \
        return Default;                                                                            \
    }
VELTO_PARAM_KEYS(VELTO_DEFINE_PARAM_DEFAULT)
#undef VELTO_DEFINE_PARAM_DEFAULT

namespace {
template<typename Param> void registerKey()
{
    Param::registerDefault(paramDefault<Param>());
}

template<typename Param> void fillRow(ParamKeyInfo &row)
{
    row.key = Param::keyText();
    row.caption = Param::captionText();
    row.defaultText = ParamValue::toText(paramDefault<Param>());
    row.secret = Param::secret;
    row.optionId = &Param::staticOptionId();
}

struct CatalogueRow
{
    const char *typeName;
    void (*registerDefault)();
    void (*fill)(ParamKeyInfo &);
};

// One small function per key, walked from one table: keeps the static initialisation and
// the catalogue cheap to compile.
#define VELTO_CATALOGUE_ROW(Name, Type, Secret, Key, Caption, Default)                             \
    {#Type, &registerKey<Params::Name>, &fillRow<Params::Name>},
const CatalogueRow catalogueRows[] = {VELTO_PARAM_KEYS(VELTO_CATALOGUE_ROW)};
#undef VELTO_CATALOGUE_ROW

// Registers every key with its caption and default during static initialisation, before
// the main function runs, whether or not an object of the owning class is ever made.
struct CatalogueRegistration
{
    CatalogueRegistration()
    {
        for (const CatalogueRow &row : catalogueRows)
            row.registerDefault();
    }
};
const CatalogueRegistration catalogueRegistration;
} // namespace

QList<ParamKeyInfo> paramKeyCatalogue()
{
    QHash<QString, IDBParam *> prototypes;
    for (const IDBParam::Registration &entry : IDBParam::registrations()) {
        if (!prototypes.contains(entry.key))
            prototypes.insert(entry.key, entry.prototype);
    }
    QList<ParamKeyInfo> rows;
    rows.reserve(int(sizeof(catalogueRows) / sizeof(catalogueRows[0])));
    for (const CatalogueRow &source : catalogueRows) {
        ParamKeyInfo row;
        row.typeName = QString::fromLatin1(source.typeName);
        source.fill(row);
        row.prototype = prototypes.value(row.key, nullptr);
        rows.append(row);
    }
    return rows;
}

void paramKeyCatalogueAnchor() { }
