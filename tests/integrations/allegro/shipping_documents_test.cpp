// Labels and protocols saved into the label folder: the request bodies, the
// file names cleaned, the private write that replaces a planted link, and
// the replies that are no documents (a 204 protocol, a body that is not a
// PDF) leaving no file.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <fstream>

#include "integrations/allegro/shipping_fixture.h"

namespace kx::allegro {
namespace {

// Runs the label and protocol downloads against a local fake server and checks both ends of each:
// the file written under the temporary folder and the request the server recorded. The fixture
// sets the services' data_dir to that folder, so saved documents turn up in its "labels"
// subfolder, which the helpers here read and count. Replies that must fail are queued before the
// call; otherwise the fake answers with a PDF that names the requested ids. File name cleaning is
// tested on its own, with no server.
class ShippingDocuments : public kx::testing::ShippingFixture {
 protected:
  std::filesystem::path labels() const { return folder.path() / "labels"; }
  // Binary mode keeps the bytes as saved. A file that cannot be opened gives an empty string, not
  // an error.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t files() const {
    // Nothing creates the folder before the first save, and directory_iterator throws on a missing
    // path, so a missing folder counts as zero. Every entry counts, so a leftover temporary file
    // would raise the number.
    if (!std::filesystem::exists(labels())) return 0;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(labels()), std::filesystem::directory_iterator()));
  }
};

TEST(LabelFileName, SeparatorsAndControlsBecomeUnderscoresWithinTheLimit) {
  const std::string long_polish(300, 'a');
  struct Case {
    std::string base;
    std::string name;
  };
  // The explicit length 6 keeps the NUL inside the third base; without it the string would end
  // after "b". For the long base, 251 letters plus the 4 bytes of ".pdf" make exactly 255.
  for (const Case& c :
       {Case{"zam/12\\3:4", "zam_12_3_4.pdf"}, Case{"", ".pdf"}, Case{std::string("a\nb\0c\x7f", 6), "a_b_c_.pdf"},
        Case{"..", "...pdf"}, Case{long_polish, std::string(251, 'a') + ".pdf"},
        // A two-byte letter that would end at byte 252 does not fit whole.
        Case{std::string(250, 'x') + "ż", std::string(250, 'x') + ".pdf"}}) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(label_file_name(c.base), c.name);
    // size() counts bytes, which is also how Linux measures its limit of 255 for one file name.
    EXPECT_LE(label_file_name(c.base).size(), 255u);
  }
  std::string many;
  for (int i = 0; i < 130; ++i) many += "ż";  // 260 bytes
  auto name = label_file_name(many);
  EXPECT_EQ(name.size(), 254u);  // 125 letters, cut on a boundary, and ".pdf"
  EXPECT_TRUE(name.ends_with("ż.pdf"));
}

TEST_F(ShippingDocuments, ALabelIsSavedPrivatelyUnderItsCleanedName) {
  // No page size is passed, so the A6 in the body below is the default. Left as it is, the slash
  // in the base would name a file in a subfolder "zam".
  auto path = allegro_get_label(services, "sklep", {"wza-1", "wza-2"}, std::nullopt, "zam/1:2");
  ASSERT_TRUE(path.has_value()) << path.error().debug();
  EXPECT_EQ(*path, (labels() / "zam_1_2.pdf").string());
  const auto body = read(*path);
  EXPECT_TRUE(body.starts_with("%PDF-1.4"));
  EXPECT_NE(body.find("Etykieta wza-1 wza-2"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto sent = allegro.server().requests().back();
  // The body is compared as text, so the order of its keys matters too.
  EXPECT_EQ(sent.body, R"({"shipmentIds":["wza-1","wza-2"],"pageSize":"A6"})");
  EXPECT_EQ(sent.header("Accept"), "application/octet-stream");
  EXPECT_EQ(sent.header("Content-Type"), "application/vnd.allegro.public.v1+json");

  ASSERT_TRUE(allegro_get_label(services, "sklep", {"wza-1"}, std::string("A4"), "a4").has_value());
  EXPECT_EQ(allegro.server().requests().back().body, R"({"shipmentIds":["wza-1"],"pageSize":"A4"})");
  EXPECT_EQ(files(), 2u);  // no temporary file is left beside them
}

TEST_F(ShippingDocuments, ALinkAtTheNameIsReplacedNeverFollowed) {
  // This first save creates the labels folder, which must exist before a link can be put in it.
  ASSERT_TRUE(allegro_get_label(services, "sklep", {"wza-1"}, std::nullopt, "first").has_value());
  const auto outside = folder.path() / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  std::filesystem::create_symlink(outside, labels() / "planted.pdf");
  auto path = allegro_get_label(services, "sklep", {"wza-1"}, std::nullopt, "planted");
  ASSERT_TRUE(path.has_value()) << path.error().debug();
  // is_symlink looks at the entry itself, while read() would follow a link and still find a PDF at
  // its end.
  EXPECT_FALSE(std::filesystem::is_symlink(*path));
  EXPECT_TRUE(read(*path).starts_with("%PDF"));
  EXPECT_EQ(read(outside), "keep");
}

TEST_F(ShippingDocuments, RepliesThatAreNoDocumentsFailAndLeaveNoFile) {
  struct Case {
    const char* name;
    bool protocol;
    fakes::FakeReply reply;
    const char* detail;  // nullptr: only its beginning is checked below
  };
  // The status is 200, so it cannot tell this from a document. The body is 6 + 4 + 7 = 17 bytes,
  // the count given in the error.
  fakes::FakeReply html = fakes::FakeReply::json(200, "<html>busy</html>");
  fakes::FakeReply empty = fakes::FakeReply::json(200, "");
  const std::vector<Case> cases = {
      {"label not a PDF", false, html, "Etykieta nie jest plikiem PDF (17 B)"},
      {"label empty", false, empty, "Etykieta nie jest plikiem PDF (0 B)"},
      {"label refused", false, fakes::FakeReply::json(422, R"({"errors":[]})"),
       R"(label 422 Unprocessable Entity : {"errors":[]})"},
      {"protocol 204", true, fakes::FakeReply{204, {}, "", "application/json"},
       "Brak protokołu dla podanych przesyłek"},
      {"protocol not a PDF", true, html, "Protokół nie jest plikiem PDF (17 B)"},
      {"protocol refused", true, fakes::FakeReply::json(500, "x"), "protocol 500 Internal Server Error : x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A queued reply serves one request. A retry after the 500 would therefore get the fake's own
    // PDF and succeed, so the expected failure also shows that the request is not repeated.
    allegro.server().enqueue("POST", c.protocol ? "/shipment-management/protocol" : "/shipment-management/label",
                             c.reply);
    auto saved = c.protocol ? allegro_get_shipment_protocol(services, "sklep", {"wza-1"})
                            : allegro_get_label(services, "sklep", {"wza-1"}, std::nullopt, "label");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().key, AppErrorKey::Integration);
    EXPECT_EQ(saved.error().detail, c.detail);
    // No case saves anything, so the count stays zero across the whole loop.
    EXPECT_EQ(files(), 0u);
  }
  // No ids: nothing is asked for.
  allegro.server().clear_requests();
  EXPECT_EQ(allegro_get_label(services, "sklep", {}, std::nullopt, "x").error().detail,
            "Brak shipmentIds do pobrania etykiety");
  EXPECT_EQ(allegro_get_shipment_protocol(services, "sklep", {}).error().detail, "Brak shipmentIds do protokołu");
  EXPECT_TRUE(allegro.server().requests().empty());
}

TEST_F(ShippingDocuments, EachProtocolGetsAFileOfItsOwn) {
  auto first = allegro_get_shipment_protocol(services, "sklep", {"wza-1", "wza-2"});
  auto second = allegro_get_shipment_protocol(services, "sklep", {"wza-1", "wza-2"});
  ASSERT_TRUE(first.has_value() && second.has_value());
  // The ids are the same in both calls, so the names cannot come from the ids alone.
  EXPECT_NE(*first, *second);
  const auto name = std::filesystem::path(*first).filename().string();
  EXPECT_TRUE(name.starts_with("protokol_") && name.ends_with(".pdf")) << name;
  // 9 characters of prefix, 36 in the middle and 4 of ".pdf" make 49.
  EXPECT_EQ(name.size(), std::string("protokol_").size() + 36 + 4);
  EXPECT_NE(read(*first).find("Protokol wza-1 wza-2"), std::string::npos);
  EXPECT_EQ(allegro.server().requests().back().body, R"({"shipmentIds":["wza-1","wza-2"]})");
}

}  // namespace
}  // namespace kx::allegro
