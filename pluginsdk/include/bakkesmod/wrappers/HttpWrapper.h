#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bakkesmod/sdk_export.h"

struct FormField {
    enum class Type { kString, kFile };
    Type type = Type::kString;
    std::string name;
    std::string value;
    std::wstring file_path;
};

// One request. Plugins set url, headers and body; the host chooses the method
// from what is set (a body goes as POST) unless `verb` names one.
struct CurlRequest {
    std::string url;
    std::string verb;
    std::map<std::string, std::string> headers;
    std::string body;
    std::vector<FormField> form_data;
    std::function<void(double, double, double, double)> progress_function;
};

class PLUGINSDK_API HttpWrapper {
public:
    // Returns at once; `callback` runs once, later, on a host thread, with the
    // HTTP status (0 when no answer came) and the body.
    static void SendCurlRequest(CurlRequest request, std::function<void(int, std::string)> callback);
    // Downloads into `path`; the callback gets the status and the path. 200 means written.
    static void SendCurlRequest(CurlRequest request, std::wstring path,
                                std::function<void(int, std::wstring)> callback);
};
