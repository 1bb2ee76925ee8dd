/*
 * Both overloads hand the request, and the download path if there is one, to the installed
 * services by move; the host alone decides when and on which thread the callback runs.
 */
#include "bakkesmod/wrappers/HttpWrapper.h"

#include <utility>

#include "Services.h"

void HttpWrapper::SendCurlRequest(CurlRequest request, std::function<void(int, std::string)> callback) {
    pluginsdk::Services().SendRequest(std::move(request), std::move(callback));
}

void HttpWrapper::SendCurlRequest(CurlRequest request, std::wstring path,
                                  std::function<void(int, std::wstring)> callback) {
    pluginsdk::Services().SendDownload(std::move(request), std::move(path), std::move(callback));
}
