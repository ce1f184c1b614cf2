#pragma once

#include "channels/ichannel.h"
#include "channels/ichannelicon.h"
#include "model/ibaseobjectfactory.h"
#include "model/veltofile.h"

// A two-state input of a sensor device (a contact, a push button) that the device may latch
// until an operator clears it. The value is a state code, not hundredths of a unit:
//   -32768 no value (lost), 0 not active, 1 active, 2 not active + fixed, 3 active + fixed.
// The channel raises three events of its own instead of threshold events and shows a state
// icon on plant schemes: its own icon set, or the program's default pictures.
class DiscreteChannel : public IChannel, public IChannelIcon
{
    Q_OBJECT
public:
    // Index of a state in the lists of names and icons.
    enum StateIndex {
        StateLost = 0,
        StateOff = 1,
        StateOn = 2,
        StateFixedOff = 3,
        StateFixedOn = 4,
        StateCount = 5
    };

    DiscreteChannel();
    ~DiscreteChannel() override;

    static const QString &staticTypeName(); // "channel_discrete"
    // The second key under which discrete channels are made.
    static const QString &secondTypeName(); // "channel_discrete2"
    // The value text of a state code: "---" for no value and any unknown code.
    static QString stateValueText(int code);

    const QString &getTypeName() const override;
    void addToTypeList() override;
    void removeFromTypeList() override;
    IBaseDialog *getDialog() override;
    void updateEvents() override;
    QString getValueText(int precision) const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
    // Off, lost, or the worst own type among the raised discrete events.
    int getDisplayState() override;
    // A discrete channel keeps no device thresholds.
    void setRangeFromDevice(int min, int max) override;
    bool isFixedButton() const override;
    QList<SchemeItemModel *> createSchemeItems() override;
    // Raw device bits to a state code; bit 1 (a latching input) goes to "channel.fixedButton".
    int convertValue(int rawValue) override;
    void processValueEvents(double x) override;

    VeltoFile *getStateIcon() override;
    QStringList getStateNames() const override;
    QList<VeltoFile *> getStateIcons() override;
    // Needs five files (lost, 0, 1, 2, 3); a shorter list changes nothing and its length is
    // returned. Otherwise the result of the last store (0 refused, 1 unchanged, 2 changed).
    int setStateIcons(const QList<VeltoFile *> &icons) override;

    // The icon of a state index, by the channel's own set or the default pictures.
    VeltoFile *getIconOfState(int stateIndex);

    Params::discreteChannel_iconLostID iconLostID;
    Params::discreteChannel_iconOffID iconOffID;
    Params::discreteChannel_iconOnID iconOnID;
    Params::discreteChannel_iconFixedOffID iconFixedOffID;
    Params::discreteChannel_iconFixedOnID iconFixedOnID;
    Params::discreteChannel_activeEvent activeEvent;
    Params::discreteChannel_passiveEvent passiveEvent;
    Params::discreteChannel_fixEvent fixEvent;

private:
    DBParamByType<int> &iconParamOf(int stateIndex);
};

// The default picture of one state, kept as an ordinary stored file whose type key is the
// name of its factory.
class __DiscreteChannelDefaultIcon : public VeltoFile
{
public:
    explicit __DiscreteChannelDefaultIcon(const QString &typeName) : typeName(typeName) { }
    const QString &getTypeName() const override { return typeName; }

private:
    QString typeName;
};

// Makes the one default icon object of its state and finds or stores its picture.
class __DiscreteChannelDefaultIconFactory : public IBaseObjectFactory
{
public:
    __DiscreteChannelDefaultIconFactory(const QString &typeName, const QString &resourcePath);

    // The factory's one icon object, made on the first call.
    IDBParamContainer *create() override;
    const QString &getTypeName() const override { return typeName; }
    const QString &getResourcePath() const { return resourcePath; }
    // The default icon: the factory's object (asked to load when it is not loaded), else the
    // stored file of the picture's content, stored on first use.
    VeltoFile *getIconFile();

    // The factory of a state index, or null for an index outside 0..4.
    static __DiscreteChannelDefaultIconFactory *ofState(int stateIndex);

private:
    QString typeName;
    QString resourcePath;
    __DiscreteChannelDefaultIcon *icon = nullptr;
};
