/*
 * Stands in for the desktop's dialogs: the test queues answers per kind, and each dialog call
 * takes the oldest one, records what it was asked and returns at once. A call that finds its queue
 * empty goes through unscripted(), which fails the running test, and then returns the cancel
 * answer. Network time is separate from that script: it is either a fixed value or the base
 * class's real query.
 */
#include "testplatform.h"

#include <QtTest>

namespace rt750test {

TestPlatform::TestPlatform() = default;

TestPlatform::~TestPlatform() = default;

void TestPlatform::answerQuestion(bool firstButton)
{
    questionAnswers.append(firstButton);
}

void TestPlatform::answerText(const QString& text)
{
    textAnswers.append(text);
}

void TestPlatform::answerProgress(bool completed)
{
    progressAnswers.append(completed);
}

void TestPlatform::answerDeviceId(const QString& personnelNumber, const QString& pin)
{
    deviceIdAnswers.append({true, personnelNumber, pin});
}

void TestPlatform::cancelDeviceId()
{
    // Shares the queue with answerDeviceId(), so refusals and entries are used in the order they
    // were given.
    deviceIdAnswers.append({false, QString(), QString()});
}

QList<TestPlatform::Ask> TestPlatform::asksOf(Kind kind) const
{
    QList<Ask> result;
    for (const Ask& ask : asks) {
        if (ask.kind == kind)
            result.append(ask);
    }
    return result;
}

QStringList TestPlatform::messages() const
{
    QStringList result;
    for (const Ask& ask : asksOf(Kind::Message))
        result.append(ask.texts.value(0));
    return result;
}

bool TestPlatform::scriptUsedUp() const
{
    // Messages need no answer and the fixed network time is not consumed, so neither counts here.
    return questionAnswers.isEmpty() && textAnswers.isEmpty() && progressAnswers.isEmpty() && deviceIdAnswers.isEmpty();
}

void TestPlatform::clearScript()
{
    questionAnswers.clear();
    textAnswers.clear();
    progressAnswers.clear();
    deviceIdAnswers.clear();
    asks.clear();
    // The fixed network time and its query counter are kept.
    unscriptedAsks = 0;
}

void TestPlatform::unscripted(Ask& ask, const char* operation)
{
    ++unscriptedAsks;
    // Callers append the ask to the record only after this call, so the cleared flag is what the
    // test finds there.
    ask.answered = false;
    // For example "unscripted getText: Name | OK | Cancel".
    const QByteArray text
        = QByteArray("unscripted ") + operation + ": " + ask.texts.join(QStringLiteral(" | ")).toUtf8();
    qWarning("%s", text.constData());
    // Outside a running test function there is nothing to fail; the warning and the
    // counter still show it.
    if (QTest::currentTestFunction())
        QTest::qFail(text.constData(), __FILE__, __LINE__);
}

void TestPlatform::showMessage(const QString& text, int level)
{
    Ask ask{Kind::Message, {text}, level, nullptr, true};
    asks.append(ask);
}

bool TestPlatform::showProgressDialog(const QString& label, const QString& cancelText)
{
    Ask ask{Kind::Progress, {label, cancelText}, 0, nullptr, true};
    bool completed = false;
    if (progressAnswers.isEmpty())
        unscripted(ask, "showProgressDialog");
    else
        completed = progressAnswers.takeFirst();
    // Recorded before the signal, so a slot connected to it already finds this ask. The signal is
    // also sent when no answer was scripted.
    asks.append(ask);
    if (!completed)
        emit abortNetworkRequest();
    return completed;
}

bool TestPlatform::askQuestion(const QString& text, const QString& firstButton, const QString& secondButton)
{
    Ask ask{Kind::Question, {text, firstButton, secondButton}, 0, nullptr, true};
    bool first = false;
    if (questionAnswers.isEmpty())
        unscripted(ask, "askQuestion");
    else
        first = questionAnswers.takeFirst();
    asks.append(ask);
    return first;
}

QString TestPlatform::getText(const QString& label, const QString& okText, const QString& cancelText, QWidget* parent)
{
    Ask ask{Kind::Text, {label, okText, cancelText}, 0, parent, true};
    QString text;
    if (textAnswers.isEmpty())
        unscripted(ask, "getText");
    else
        text = textAnswers.takeFirst();
    asks.append(ask);
    return text;
}

bool TestPlatform::runDeviceIdDialog(const QString& message,
                                     const QString& userLabel,
                                     const QString& passwordLabel,
                                     QString& personnelNumber,
                                     QString& pin)
{
    Ask ask{Kind::DeviceId, {message, userLabel, passwordLabel}, 0, nullptr, true};
    DeviceIdAnswer answer{false, QString(), QString()};
    if (deviceIdAnswers.isEmpty())
        unscripted(ask, "requestDeviceId");
    else
        answer = deviceIdAnswers.takeFirst();
    asks.append(ask);
    // On cancel the caller's personnelNumber and pin keep their values.
    if (!answer.accepted)
        return false;
    personnelNumber = answer.personnelNumber;
    pin = answer.pin;
    return true;
}

void TestPlatform::pointNtpAt(quint16 port, int connectTimeoutMs, int replyTimeoutMs)
{
    setNtpTarget(port, connectTimeoutMs, replyTimeoutMs);
    // An invalid time is the switch back to the real query; a fixed time left here would win over
    // the new target.
    fixedNetworkTime = QDateTime();
}

void TestPlatform::answerNetworkTime(const QDateTime& time)
{
    fixedNetworkTime = time;
}

QDateTime TestPlatform::networkTime()
{
    // Counted before the choice, so fixed answers are included.
    ++networkTimeQueries;
    if (fixedNetworkTime.isValid())
        return fixedNetworkTime;
    return RiDesktopPlatform::networkTime();
}

} // namespace rt750test
