#pragma once

#include <QDateTime>
#include <QString>

class QNetworkReply;
class QUrl;
class RiPlatform;

// The program update of a platform. The check asks the update address for its
// Last-Modified time only; event 1005 follows when the server's file is newer than the
// running one. The download writes the file into the platform's home folder + "/files"
// and installs it when its signature (the address + ".sig") verifies against
// updatePublicKey(). Its events go to the platform, whose progress dialog and cancel
// signal follow the download, and the install goes through the platform's
// replaceExecutable.
class ProgramUpdate
{
public:
    explicit ProgramUpdate(RiPlatform& platform);

    // Time of the running program file and of the one on the update server.
    QDateTime localFileTime() const { return m_localFileTime; }
    void setLocalFileTime(const QDateTime& time) { m_localFileTime = time; }
    QDateTime serverFileTime() const { return m_serverFileTime; }
    // Setting it counts as update information, as a successful check does.
    void setServerFileTime(const QDateTime& time)
    {
        m_serverFileTime = time;
        m_updateInfoKnown = true;
    }
    // False until a check has read the server's time: until then both times are the
    // epoch and say nothing about either version.
    bool updateInfoKnown() const { return m_updateInfoKnown; }
    // The server's program file is newer than the running one, to the minute (the local
    // time is known to the minute only).
    bool serverFileIsNewer() const;
    QString updateUrl() const { return m_updateUrl; }
    void setUpdateUrl(const QString& address) { m_updateUrl = address; }

    void check();
    void download();
    // Starts a GET of address; events 1070, 1071 and 1072 report it. File id 0 is the
    // program update.
    void startDownload(const QUrl& address, int fileId);
    // True when the reply answered one of the requests above; it has been handled then.
    bool finish(QNetworkReply* reply);
    // Moves the running program file to its name + "_old" and puts the downloaded file in
    // its place. An existing "_old" file stops the update; the program file stays.
    void install(const QString& downloadedFile);

private:
    void finishCheck(QNetworkReply* reply);
    void finishDownload(QNetworkReply* reply);
    void finishSignature(QNetworkReply* reply);

    RiPlatform& m_platform;
    QDateTime m_localFileTime;
    QDateTime m_serverFileTime;
    bool m_updateInfoKnown = false;
    QString m_updateUrl;
};
