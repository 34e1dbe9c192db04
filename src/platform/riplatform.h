#pragma once

#include "server/wire/records.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QPalette>
#include <QString>

#include "platform/appearance.h"
#include "platform/networktime.h"
#include "platform/programupdate.h"

#include <memory>

class GPSManager;
class QEvent;
class QNetworkAccessManager;
class QUdpSocket;
class QUrl;
class QWidget;

// Everything that depends on the operating system or the desktop, behind one object with
// virtual operations: modal dialogs, the device identity, the program update, the phone
// hand-over, the position service switches and the offline copy of the server's button
// lists. The virtual operations are declared in their fixed slot order.
class RiPlatform : public QObject
{
    Q_OBJECT

public:
    RiPlatform();
    ~RiPlatform() override;

    // Time of the running program file and of the one on the update server.
    QDateTime localFileTime() const { return m_update->localFileTime(); }
    void setLocalFileTime(const QDateTime& time) { m_update->setLocalFileTime(time); }
    QDateTime serverFileTime() const { return m_update->serverFileTime(); }
    // Setting it counts as update information, as a successful check does.
    void setServerFileTime(const QDateTime& time) { m_update->setServerFileTime(time); }
    // False until a check has read the server's time.
    bool updateInfoKnown() const { return m_update->updateInfoKnown(); }
    // The server's program file is newer than the running one, to the minute.
    bool serverFileIsNewer() const { return m_update->serverFileIsNewer(); }
    // QDir::homePath() + "/RT750", set by initialize.
    QString homeFolder() const { return m_homeFolder; }
    void setHomeFolder(const QString& folder) { m_homeFolder = folder; }
    // Download address of the program update, set by initialize.
    QString updateUrl() const { return m_update->updateUrl(); }
    void setUpdateUrl(const QString& address) { m_update->setUpdateUrl(address); }
    // All web requests of the platform. Made on first use: the network stack's start
    // (its plug-ins, a look at every interface) is no work for the program's first frame.
    QNetworkAccessManager* networkAccessManager() const;

public slots:
    virtual void onOrientationChanged(Qt::ScreenOrientation orientation);

public:
    virtual void initialize();

    // Modal dialogs. The desktop variant ignores the message level (callers pass 1).
    virtual void showMessage(const QString& text, int level);
    // False when the user cancelled; then abortNetworkRequest has been emitted.
    virtual bool showProgressDialog(const QString& label, const QString& cancelText);
    // True when the first button closed the question. Return presses the first button.
    virtual bool askQuestion(const QString& text, const QString& firstButton, const QString& secondButton);
    // askQuestion where Return presses the second button, for a first answer that cannot
    // be taken back (ending the program). Escape presses the second button in both.
    bool askQuestionSecondDefault(const QString& text, const QString& firstButton, const QString& secondButton);
    // The entered text; empty when cancelled or confirmed empty.
    virtual QString getText(const QString& label, const QString& okText, const QString& cancelText, QWidget* parent);

    // Device identity: asks for personnel number and PIN when no identity exists or when
    // forced; reads the stored identity; computes and stores it from the last entries.
    virtual void requestDeviceId(bool force);
    virtual QString deviceId();
    virtual void generateDeviceId();

    // Appearance: operating system version, light or dark theme, style sheets.
    virtual void readOsVersion();
    virtual bool isDarkTheme();
    virtual void applyStyleSheet(const QString& name);
    virtual QString styleSheetText(const QString& name);

    // Program update, carried out by ProgramUpdate (platform/programupdate.h).
    virtual void checkForUpdate();
    virtual void downloadUpdate();
    // Moves the running program file to its name + "_old" and puts the downloaded file in
    // its place. An existing "_old" file stops the update; the program file stays.
    virtual void replaceExecutable(const QString& downloadedFile);

    // Hands the number to the phone client through the clipboard and the Scroll Lock key.
    virtual void dialNumber(const QString& number);
    // The number to dial for a text as people write it ("+49 7031 4711-30", "(07031) 4711/30"):
    // without its spaces, brackets, slashes, backslashes, hyphens and dots, 9 to 16 digits
    // after an optional "+" or "00". Empty when the text is no phone number.
    static QString numberToDial(const QString& text);
    // Every place that offers a number to call: asks whether to call it, as shown, and
    // dials it on Ok. False when it is no number, a call question is open already, or the
    // user declined.
    bool offerCall(const QString& shown);

    virtual QPalette themePalette();
    virtual void applyThemeStyleSheet();

    // Time from the NTP server of the settings, or the local clock when none answers.
    // Blocks the caller while the user interface stays alive, at most a few seconds for
    // the reply; after a server that did not answer, the local clock for a while.
    virtual QDateTime networkTime();

    // Offline copy of the button-list records of one server, under
    // "rt750_tevak_list" + host + ":" + port. Load appends to records without emptying it.
    virtual void storeButtonLists(const RecordList& records, const QString& host, quint16 port);
    virtual void loadButtonLists(RecordList& records, const QString& host, quint16 port);

public slots:
    // Every reply of the network manager ends here; "RequestID" tells the kinds apart.
    virtual void onNetworkMgrFinished(QNetworkReply* reply);

public:
    // Starts a GET of address; events 1070, 1071 and 1072 report it. File id 0 is the
    // program update.
    void startDownload(const QUrl& address, int fileId);

    // Position service options; each change is saved at once.
    void setGpsEnabled(bool on);
    void setGpsDistance(int metres);
    void setGpsInterval(int milliseconds);
    int positionState() const;

    // Resource path of a named icon in the set of the current theme.
    static QString iconPath(const QString& name);

signals:
    // New value 0 to 100 for the running progress dialog.
    void setProgressDialogValue(int progress);
    // The user cancelled the progress dialog of the running download.
    void abortNetworkRequest();

public slots:
    void onAppAboutToQuit();
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onReplyError(QNetworkReply::NetworkError error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Where networkTime asks; tests point it at a responder on loopback.
    void setNtpTarget(quint16 port, int connectTimeoutMs, int replyTimeoutMs);

    // Shows the personnel number and PIN dialog modally. True when the user accepted it;
    // the entries are then in personnelNumber and pin. The test platform answers here.
    virtual bool runDeviceIdDialog(const QString& message,
                                   const QString& userLabel,
                                   const QString& passwordLabel,
                                   QString& personnelNumber,
                                   QString& pin);

private:
    // Set by askQuestionSecondDefault for the question it asks; the dialog takes it.
    bool m_secondButtonDefault = false;
    QString m_homeFolder;
    quint16 m_ntpPort;
    int m_ntpConnectTimeoutMs;
    int m_ntpReplyTimeoutMs;
    mutable QNetworkAccessManager* m_networkManager = nullptr;
    std::unique_ptr<ProgramUpdate> m_update;
    // Non-zero: the NTP time stamp is converted from network byte order.
    qint32 m_byteSwap = 1;
    QUdpSocket* m_ntpSocket;
    NtpClient m_ntp;
    GPSManager* m_gps;
    StyleSheetCache m_styleSheetCache;
    // The last entries of the identity dialog; memory only, never written anywhere.
    QString m_personnelNumber;
    QString m_pin;
    // The call question runs a nested event loop; a second click waits for it.
    bool m_askingCall = false;
};
