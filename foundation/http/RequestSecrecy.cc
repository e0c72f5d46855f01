#include "foundation/http/RequestSecrecy.h"

#include "foundation/text/StringUtils.h"

namespace http {
namespace {

bool mentionsSecret(const std::string& text) {
  static const char* const kWords[] = {"token",      "password", "passwd",  "secret",
                                       "credential", "authoriz", "cookie",  "session",
                                       "apikey",     "api_key",  "api-key", "code="};
  const std::string lower = StringUtils::utilToLower(text);
  for (const char* word : kWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// "scheme://user:password@host/...": an "@" before the end of the authority.
bool hasUserInformation(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return false;
  const size_t end = url.find_first_of("/?#", start + 3);
  return url.substr(start + 3, end == std::string::npos ? end : end - start - 3).find('@') !=
         std::string::npos;
}

}  // namespace

bool carriesSecrets(const HTTPConnectorRequest& request, const std::string& url) {
  if (hasUserInformation(url) || mentionsSecret(url) || mentionsSecret(request.body)) return true;
  for (const auto& [name, value] : request.headers) {
    if (mentionsSecret(name)) return true;
  }
  return false;
}

}  // namespace http
