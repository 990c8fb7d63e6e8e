#ifndef UPDATENETWORKMANAGER_H
#define UPDATENETWORKMANAGER_H

#include <QNetworkAccessManager>

// The update check's network manager: its HTTP and HTTPS GETs are answered
// by replies that take the body from the connection only as fast as the
// checker takes it (see HttpGetReply), so its caps hold for any framing.
class UpdateNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};

#endif // UPDATENETWORKMANAGER_H
