#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace refserver {

struct Button
{
    QString caption;
    char action = ' ';
    QString parameter;
    int actionCode = 0;
    int function = 0;
};

struct ButtonList
{
    QString code;
    QString shortName;
    QString title;
    // Five bytes at offset 56 of the record; the client inserts them for "$F".
    QString reference;
    QList<Button> buttons;
};

struct BookingKind
{
    char code = 0;
    QString name;
    QString presence;
};

struct Employee
{
    QString card; // 16 lower-case hexadecimal digits
    QString personnelNumber;
    QString name;
    bool locked = false;
    int balanceMinutes = 0;
    QString validUntil; // YYYYMMDD
    QString plannedStatus;
    QString plannedSubStatus;
    QString plannedDate; // YYYYMMDD
    QString presence; // before the first booking
    // Before the first booking: YYYYMMDDHHMM, HHMM for today, or -HHMM for that long
    // before the server started.
    QString since;
    QString mobile;
    QString office1;
    QString office2;
    QString email;
    QString department;
    QString fieldW;
    QString fieldS;
    QString fieldK;
};

struct SwitchDef
{
    QString name;
    QString caption;
    int state = 0;
};

struct Scenario
{
    QString accountPrefix;
    QStringList buttonListCodes; // always eight entries, empty for an unused slot
    QList<ButtonList> buttonLists;
    QList<BookingKind> bookingKinds;
    QList<Employee> employees;
    QList<SwitchDef> switches;
    QMap<QString, QString> texts;

    const Employee* employeeByCard(const QString& card) const;
    const Employee* employeeByPersonnelNumber(const QString& number) const;
    const ButtonList* buttonList(const QString& code) const;
    const BookingKind* bookingKind(char code) const;
    const SwitchDef* switchDef(const QString& name) const;
};

// Parses and checks a scenario; on failure error names the first fault and the
// scenario is left untouched.
bool parseScenario(const QByteArray& json, Scenario& scenario, QString& error);
bool loadScenarioFile(const QString& path, Scenario& scenario, QString& error);
// The demo scenario compiled into the server.
Scenario builtInScenario();
QByteArray builtInScenarioJson();

} // namespace refserver
