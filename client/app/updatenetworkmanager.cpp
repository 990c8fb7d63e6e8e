/*
 * Routes http and https GETs to HttpGetReply and everything else to the base class. QUrl keeps
 * schemes in lower case, so a plain comparison is enough.
 */
#include "updatenetworkmanager.h"

#include "httpgetreply.h"

QNetworkReply *UpdateNetworkManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                   QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme();
    if (operation == GetOperation && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return new HttpGetReply(request, this);
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}
