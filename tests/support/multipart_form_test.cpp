// multipart/form-data bodies: the media-type check as a table, and bodies
// read back by cpp-httplib's own form parser (a real reader, not a
// substring check), names that would break a header line included.
#include "support/multipart_form.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace kx {
namespace {

TEST(MultipartForm, MediaTypesAreTypeSlashSubtypeWithParameters) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"image/jpeg", true},
      {"image/svg+xml", true},
      {"text/plain; charset=utf-8", true},
      {"text/plain;charset=\"utf-8\"", true},
      {"application/vnd.allegro.public.v1+json", true},
      {"text/plain;", true},  // a trailing separator, as browsers send it
      {"", false},
      {"image", false},
      {"image/", false},
      {"/jpeg", false},
      {"image/jpeg extra", false},
      {"image/jp eg", false},
      {"image/jpeg; charset", false},
      {"image/jpeg; a=\"open", false},
      {"image/jpeg\r\nX-Injected: 1", false},  // a header line of its own
      {"image/jpeg\n", false},
      {"ima\"ge/jpeg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http_media_type_valid(c.text), c.valid) << c.text;
}

// The parts of `body` as cpp-httplib's server reads them.
httplib::MultipartFormDataMap parsed_by_a_server(const MultipartBody& form) {
  httplib::Server server;
  httplib::MultipartFormDataMap parts;
  server.Post("/form", [&](const httplib::Request& request, httplib::Response& response) {
    parts = request.files;
    response.set_content("{}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Post("/form", form.body, form.content_type.c_str());
  server.stop();
  serving.join();
  EXPECT_TRUE(reply && reply->status == 200);
  return parts;
}

TEST(MultipartForm, APartsBytesAndNamesArriveWhole) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += "\r\n--\r\n";  // a delimiter-like run inside the content
  const MultipartBody form = multipart_form_body(
      {MultipartPart{"file", "kubek.png", "image/png", bytes}, MultipartPart{"note", "", "", "plain field"}});
  EXPECT_TRUE(form.content_type.starts_with("multipart/form-data; boundary="));
  const std::string boundary = form.content_type.substr(form.content_type.find('=') + 1);
  EXPECT_EQ(bytes.find(boundary), std::string::npos);

  auto parts = parsed_by_a_server(form);
  ASSERT_EQ(parts.count("file"), 1u);
  EXPECT_EQ(parts.find("file")->second.filename, "kubek.png");
  EXPECT_EQ(parts.find("file")->second.content_type, "image/png");
  EXPECT_EQ(parts.find("file")->second.content, bytes);
  ASSERT_EQ(parts.count("note"), 1u);
  EXPECT_EQ(parts.find("note")->second.content, "plain field");
  EXPECT_EQ(parts.find("note")->second.filename, "");
}

TEST(MultipartForm, QuotesAndLineBreaksInAFileNameCannotOpenAHeaderOfTheirOwn) {
  const MultipartBody form =
      multipart_form_body({MultipartPart{"file", "a\"b\r\nContent-Type: text/html\r\n.png", "image/png", "x"}});
  EXPECT_NE(form.body.find("filename=\"a%22b%0D%0AContent-Type: text/html%0D%0A.png\""), std::string::npos);
  auto parts = parsed_by_a_server(form);
  ASSERT_EQ(parts.count("file"), 1u);
  EXPECT_EQ(parts.find("file")->second.content_type, "image/png");
  EXPECT_EQ(parts.find("file")->second.content, "x");
}

}  // namespace
}  // namespace kx
