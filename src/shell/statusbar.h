#pragma once

#include "server/wire/records.h"

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class AppContext;
class QDialog;
class QFormLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

// The band at the top of the home screen: the employee's presence from the server's
// status record in seven captioned columns, the indicator icons (offline, position,
// transfer) and a one-line area for errors and server messages. Its colour follows the
// presence code through the style sheet's "Status" rules.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    StatusBar(AppContext& context, QWidget* parent);
    ~StatusBar() override;

    // Null: not logged in ("Offline", presence code "AB").
    void showStatus(const RecordPtr& record);
    // Seconds >= 0: hidden after that time; < 0: shown until the next line.
    void showErrorLine(const QString& text, int seconds);
    void showMessageLine(const QString& text);
    void setOnline(int state); // 0 offline, 1 online
    void setPositionState(int state); // 0 ... 4
    void setTransferState(int state); // 0 ... 3

    // The current local time for the "Today" column; replaceable so that tests need not
    // depend on the wall clock.
    void setClock(std::function<QDateTime()> now);

    QLabel* valueLabel(int column) const; // 0 ... 6
    QLabel* messageLabel() const { return m_message; }
    QDialog* popup() const { return m_popup; }

public slots:
    void onStatusBarTimeout();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setPresence(const QString& code);
    void rebuildPopup(const QStringList& values);
    void showLine(const QString& text, const char* name);
    // Tells a screen reader the band's new presence status, when it differs from before.
    void announceStatus(const QString& before);
    void loadIcons();
    void requestStatusRecord();
    // The overview of every field, on a double click or Return on the band.
    void showOverview();

    AppContext& m_context;
    QTimer m_messageTimer;
    QGridLayout* m_grid = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QLabel* m_captions[7] = {};
    QLabel* m_values[7] = {};
    QLabel* m_message = nullptr;
    QPushButton* m_offline = nullptr;
    QPushButton* m_positionSearching = nullptr;
    QPushButton* m_positionFixed = nullptr;
    QPushButton* m_receiving = nullptr;
    QPushButton* m_sending = nullptr;
    QDialog* m_popup = nullptr;
    QFormLayout* m_popupForm = nullptr;
    std::function<QDateTime()> m_now;
    // A click runs an exchange with a nested event loop; further clicks meanwhile would
    // only fail on the exchange lock and blank the band.
    bool m_requesting = false;
};

// A text field of a status record: up to its first zero byte or width, trailing bytes
// of code 32 or less dropped, UTF-8 when it is valid UTF-8, else Latin-1.
QString statusRecordText(const QByteArray& record, int offset, int width);

// The "Today" column: time present since the record's last presence change, in hours
// and hundredths of an hour ("02:25"), never negative ("00:00" while the change lies
// ahead of now); " - " when the record's time is unreadable.
QString statusPresentText(const QByteArray& record, const QDateTime& now);

// The "Balance" column: minutes as hours and hundredths of an hour ("02:25", "-1:50",
// "-00:50").
QString statusBalanceText(qint32 minutes);
