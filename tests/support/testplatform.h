#pragma once

#include "platform/ridesktopplatform.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace rt750test {

// A desktop platform whose modal dialogs answer from a script set by the test and record
// what they were asked. An ask without a scripted answer fails the running test (and warns)
// and gives the cancel answer; nothing ever blocks.
class TestPlatform : public RiDesktopPlatform
{
    Q_OBJECT

public:
    enum class Kind
    {
        Message,
        Question,
        Text,
        Progress,
        DeviceId
    };

    // One dialog as it was asked. texts: the message, label or identity message first,
    // then the button texts or captions in the order the operation takes them.
    struct Ask
    {
        Kind kind;
        QStringList texts;
        int level = 0; // showMessage
        QPointer<QWidget> parent; // getText
        bool answered = false; // false: there was no scripted answer
    };

    TestPlatform();
    ~TestPlatform() override;

    // Script: answers are taken in the order they were given, per kind of dialog.
    void answerQuestion(bool firstButton);
    void answerText(const QString& text); // an empty text is the same as cancel
    void answerProgress(bool completed); // false: cancelled (abortNetworkRequest is emitted)
    void answerDeviceId(const QString& personnelNumber, const QString& pin);
    void cancelDeviceId();

    // Everything asked so far, in order, and the shortcuts tests mostly want.
    QList<Ask> asks;
    QList<Ask> asksOf(Kind kind) const;
    QStringList messages() const;
    int unscriptedAsks = 0;
    // True when every scripted answer was used.
    bool scriptUsedUp() const;
    void clearScript();

    void showMessage(const QString& text, int level) override;
    bool showProgressDialog(const QString& label, const QString& cancelText) override;
    bool askQuestion(const QString& text, const QString& firstButton, const QString& secondButton) override;
    QString getText(const QString& label, const QString& okText, const QString& cancelText, QWidget* parent) override;

    // Network time: either the real query against a responder on loopback, or a fixed
    // answer without any query. networkTimeQueries counts the calls either way.
    void pointNtpAt(quint16 port, int connectTimeoutMs, int replyTimeoutMs);
    void answerNetworkTime(const QDateTime& time);
    QDateTime networkTime() override;
    int networkTimeQueries = 0;

    // The platform's network manager, to wait for its finished replies.
    QNetworkAccessManager* networkAccess() const { return networkAccessManager(); }

protected:
    bool runDeviceIdDialog(const QString& message,
                           const QString& userLabel,
                           const QString& passwordLabel,
                           QString& personnelNumber,
                           QString& pin) override;

private:
    struct DeviceIdAnswer
    {
        bool accepted;
        QString personnelNumber;
        QString pin;
    };

    void unscripted(Ask& ask, const char* operation);

    QList<bool> questionAnswers;
    QList<QString> textAnswers;
    QList<bool> progressAnswers;
    QList<DeviceIdAnswer> deviceIdAnswers;
    QDateTime fixedNetworkTime;
};

} // namespace rt750test
