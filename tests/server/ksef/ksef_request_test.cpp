// The KSeF relay request and the identifier check every KSeF command uses.
#include "server/ksef/ksef_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/account/account_fixture.h"

namespace kx::ksef {
namespace {

// Checks the two pieces that the KSeF commands build on. The identifier check is called directly
// with texts and either hands the text back or gives an invoice error. The relay request runs
// against the account fixture's server with a signed-in session, once with an accepted token and
// once with a 401 that outlasts a token refresh.
TEST(KsefIdentifier, TheFourUuidFormsPassUnchanged) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"5f0c9a528b8e4c1e9a8e2d6f0c2b1a77", true},
      {"5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77", true},
      {"5F0C9A52-8B8E-4C1E-9A8E-2D6F0C2B1A77", true},
      {"{5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77}", true},
      {"urn:uuid:5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77", true},
      {"5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a7", false},   // 35 characters
      {"5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a7g", false},  // not hex
      {"5f0c9a528-b8e-4c1e-9a8e-2d6f0c2b1a77", false},  // a dash out of place
      {"{5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77", false},
      {"URN:UUID:5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77", false},
      {"../../api/x", false},
      {"", false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.text);
    auto checked = ksef_identifier_check(entry.text);
    EXPECT_EQ(checked.has_value(), entry.ok);
    if (checked) {
      // An accepted identifier is not normalised: upper case, braces and the urn prefix come back
      // as written.
      EXPECT_EQ(*checked, entry.text);
    } else {
      EXPECT_EQ(checked.error().event, "invoice.ksef.invalid");
      EXPECT_EQ(checked.error().detail, "invalid KSeF identifier");
      EXPECT_EQ(checked.error().display(), "i18n:err_invoice_operation");
    }
  }
}

class KsefServerRequest : public kx::testing::AccountFixture {};

TEST_F(KsefServerRequest, AnswersTheRelaysJsonWithTheSessionsToken) {
  sign_in("access-1");
  // The reply is tied to access-1, the token given to sign_in, so a request sent without the
  // session's token would not get this list.
  server_.require_bearer("GET", "/api/invoicing/ksef/connections", "access-1",
                         fakes::FakeReply::json(200, R"([{"id":"c-1"}])"));
  auto reply = ksef_server_request(server(), "GET", "/api/invoicing/ksef/connections");
  ASSERT_TRUE(reply) << reply.error().debug();
  EXPECT_EQ((*reply)[0]["id"], "c-1");
}

TEST_F(KsefServerRequest, EveryFailureIsAnInvoiceError) {
  sign_in("access-1", "refresh-1");
  server_.accept_refresh("refresh-1", "access-2", std::nullopt);
  // This 401 also meets the repeat made with access-2, which is why the refresh cannot rescue the
  // call.
  server_.reply_at("GET", "/api/invoicing/ksef/connections", fakes::FakeReply::json(401, "{}"));
  auto refused = ksef_server_request(server(), "GET", "/api/invoicing/ksef/connections");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "invoice.ksef.server");
  EXPECT_EQ(refused.error().detail, "err_server_unauthorized");
  EXPECT_EQ(refused.error().display(), "i18n:err_invoice_operation");
  // Two requests: the first, and one repeat after the refresh. A third would mean that the retry
  // loops.
  EXPECT_EQ(server_.requests_to("GET", fakes::AccountServerFake::served_path("/api/invoicing/ksef/connections")).size(),
            2u);
}

}  // namespace
}  // namespace kx::ksef
