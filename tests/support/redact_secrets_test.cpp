#include "support/redact_secrets.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/app_error.h"
#include "support/log.h"

namespace kx {
namespace {

struct ScrubCase {
  const char* text;
  const char* expected;
};

TEST(RedactSecrets, CaseTable) {
  const ScrubCase cases[] = {
      // Nothing that could hold a secret: copied unchanged.
      {"sync done orders=5 account=sklep", "sync done orders=5 account=sklep"},
      {"", ""},
      // JSON members, at the top and nested, any secret-bearing name.
      {R"({"refresh_token":"x"})", R"({"refresh_token":"[redacted]"})"},
      {R"({"a":{"refresh_token":"x","keep":"y"}})", R"({"a":{"refresh_token":"[redacted]","keep":"y"}})"},
      {R"({"user":{"password" : "p@ss w0rd", "name":"Jan"}})", R"({"user":{"password" : "[redacted]", "name":"Jan"}})"},
      {R"({"accessToken":"eyJ.a.b","clientSecret":"s","apiKey":"k","authorization":"Bearer q"})",
       R"({"accessToken":"[redacted]","clientSecret":"[redacted]","apiKey":"[redacted]","authorization":"[redacted]"})"},
      // An escaped quote inside the value does not end it early.
      {R"({"token":"a\"b","n":1})", R"({"token":"[redacted]","n":1})"},
      // Scalars other than null/true/false are replaced too.
      {R"({"password":12345,"secret":null})", R"({"password":[redacted],"secret":null})"},
      // Objects under a secret name are walked into, not swallowed.
      {R"({"tokens":[{"accessToken":"a1"}],"count":2})", R"({"tokens":[{"accessToken":"[redacted]"}],"count":2})"},
      // JSON written inside a JSON string (a logged body).
      {R"(body="{\"refresh_token\":\"abc\",\"ok\":true}")", R"(body="{\"refresh_token\":\"[redacted]\",\"ok\":true}")"},
      // Authorization headers keep their scheme, lose the credential.
      {"Authorization: Bearer abc", "Authorization: Bearer [redacted]"},
      {"request failed authorization=Basic dXNlcjpwYXNz status=401",
       "request failed authorization=Basic [redacted] status=401"},
      {"Authorization: abc123", "Authorization: [redacted]"},
      {"Proxy-Authorization: Digest user=\"a\", response=\"b\"\nnext", "Proxy-Authorization: Digest [redacted]\nnext"},
      // A bearer credential anywhere.
      {"sent Bearer abc.def-ghi to server", "sent Bearer [redacted] to server"},
      {"bearer\tXYZ=", "bearer\t[redacted]"},
      {"Bearer ", "Bearer "},
      // key=value pairs and query parameters.
      {"GET /cb?code=1&access_token=abc&x=2", "GET /cb?code=1&access_token=[redacted]&x=2"},
      {"password='hunter 2' next", "password='[redacted]' next"},
      {"X-Api-Key: k-123", "X-Api-Key: [redacted]"},
      // Prose that merely contains a word is left alone.
      {"brak tokenu: sesja wygasla", "brak tokenu: sesja wygasla"},
      {"odpowiedz bez refreshToken - stary token zostaje", "odpowiedz bez refreshToken - stary token zostaje"},
      {"event=account.refresh.token_missing key=x", "event=account.refresh.token_missing key=x"},
      // Already redacted text stays as it is.
      {R"({"token":"[redacted]"} token=[redacted])", R"({"token":"[redacted]"} token=[redacted])"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.expected) << c.text;
}

TEST(RedactSecrets, SecretFieldNames) {
  for (const char* name : {"password", "newPassword", "refresh_token", "ACCESS-TOKEN", "client.secret", "x-api-key",
                           "Authorization", "passwd"})
    EXPECT_TRUE(is_secret_field_name(name)) << name;
  for (const char* name : {"email", "key", "login", "code", "status", "api"})
    EXPECT_FALSE(is_secret_field_name(name)) << name;
}

// Reads what the process wrote to stderr while `body` ran.
template <class Body>
std::string capture_stderr(Body body) {
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  int saved = dup(fileno(stderr));
  dup2(fileno(file), fileno(stderr));
  body();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::rewind(file);
  std::string out;
  char buffer[512];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, read);
  std::fclose(file);
  return out;
}

TEST(RedactSecrets, NoSecretReachesStderrOrTheDeveloperLog) {
  dev_log_clear();
  std::string written = capture_stderr([] {
    app_log("INFO", "account.login", R"(reply {"data":{"refresh_token":"s3cr3t"}})");
    (void)AppError::server_generic("account.refresh.parse", "Authorization: Bearer s3cr3t");
  });
  EXPECT_EQ(written.find("s3cr3t"), std::string::npos) << written;
  EXPECT_NE(written.find("[APP_ERROR] event=account.refresh.parse key=err_server_generic "
                         "detail=Authorization: Bearer [redacted]\n"),
            std::string::npos)
      << written;
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, R"(reply {"data":{"refresh_token":"[redacted]"}})");
  EXPECT_EQ(entries[1].message, "key=err_server_generic detail=Authorization: Bearer [redacted]");
}

}  // namespace
}  // namespace kx
