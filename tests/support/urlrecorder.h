#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace rt750test {

// Takes the addresses QDesktopServices would hand to the desktop, for the given schemes,
// as long as it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https")});
    ~UrlRecorder() override;

    const QList<QUrl>& urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

public slots:
    void open(const QUrl& url) { m_urls.append(url); }

private:
    QStringList m_schemes;
    QList<QUrl> m_urls;
};

} // namespace rt750test
