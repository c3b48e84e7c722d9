// A return case's money at Allegro against the stand-ins: the rejection, the
// refund (its shares, its command id kept for every repeat, Allegro paying
// once, a result that cannot be stored shown as needing a check) and the
// commission claims line by line with their overall status.

#include "integrations/allegro/returns_money.h"

#include <atomic>
#include <future>

#include "returns_money_fixture.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;
using kx::testing::exec;
using Json = nlohmann::json;

class ReturnMoney : public testing::ReturnMoneyFixture {};

// ---- rejection --------------------------------------------------------------

TEST_F(ReturnMoney, ARejectionSendsTheNormalisedCodeToTheEncodedReturnAndStoresRejected) {
  set("external_return_id = 'ret/1 x', status = 'CLOSED'");
  // The code is trimmed and put in upper case before it is checked and sent. The case is CLOSED
  // here, which does not prevent a rejection as long as no refund was submitted or completed.
  ASSERT_TRUE(allegro_return_reject(*database_, services_, 1, "  item_fixed ", std::nullopt));

  auto sent = allegro_.server().requests();
  ASSERT_EQ(sent.size(), 1u);
  // The slash and the space in the id are percent-encoded. An unencoded slash would split the id
  // into two path segments and address another resource.
  EXPECT_EQ(sent[0].target, "/order/customer-returns/ret%2F1%20x/rejection");
  EXPECT_EQ(sent[0].header("Accept"), "application/vnd.allegro.beta.v1+json");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/vnd.allegro.beta.v1+json");
  EXPECT_EQ(Json::parse(sent[0].body), Json::parse(R"({"rejection":{"code":"ITEM_FIXED","reason":null}})"));
  // The status, the refund status and Allegro's own status change together in one revision step,
  // from 1 to 2.
  EXPECT_EQ(column("status || '|' || refund_status || '|' || external_status || '|' || revision"),
            "REJECTED|NOT_REQUIRED|REJECTED|2");
  EXPECT_EQ(events("RETURN_REJECTED"), 1);
}

TEST_F(ReturnMoney, ARejectionIsRefusedBeforeAnyRequestOrLeavesTheCaseWhenAllegroRefuses) {
  // An empty allegro field means the call must be refused locally, before any request. The
  // assignments "revision = revision" change nothing and only fill the place in the UPDATE for
  // cases that need no set-up.
  struct Case {
    const char* name;
    const char* code;
    std::optional<std::string> reason;
    const char* assignments;
    std::optional<FakeReply> allegro;
    AppErrorKey kind;
    const char* event;
    const char* detail;
  } cases[] = {
      {"blank reason for REFUND_REJECTED", "REFUND_REJECTED", "   ", "revision = revision", std::nullopt,
       AppErrorKey::Return, "allegro.return.invalid", "a rejection reason is required"},
      {"unknown code", "ITEM_BROKEN", std::nullopt, "revision = revision", std::nullopt, AppErrorKey::Return,
       "allegro.return.invalid", "unsupported Allegro rejection code"},
      {"no Allegro id", "ITEM_FIXED", std::nullopt, "external_return_id = NULL", std::nullopt, AppErrorKey::Return,
       "allegro.return.invalid", "return has no Allegro id"},
      {"Allegro 422", "ITEM_FIXED", std::nullopt, "revision = revision",
       FakeReply::json(422, R"({"errors":[{"message":"Return cannot be rejected"}]})"),
       AppErrorKey::MarketplaceValidation, "allegro.return.reject.response", "Return cannot be rejected"},
      {"Allegro 401", "ITEM_FIXED", std::nullopt, "revision = revision", FakeReply::json(401, "{}"),
       AppErrorKey::MarketplaceAuthentication, "allegro.return.reject.response", "401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.assignments);
    allegro_.server().clear_requests();
    // The queued reply stands in for one answer. The request count below is exactly one, so a 422
    // or 401 is not tried again.
    if (c.allegro) allegro_.server().enqueue("POST", "/order/customer-returns/ret-1/rejection", *c.allegro);
    auto rejected = allegro_return_reject(*database_, services_, 1, c.code, c.reason);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().key, c.kind);
    EXPECT_EQ(rejected.error().event, c.event);
    // When Allegro gives no message, as with the body {}, the detail falls back to the status code
    // "401".
    EXPECT_EQ(rejected.error().detail, c.detail);
    EXPECT_EQ(allegro_.server().requests().size(), c.allegro ? 1u : 0u);
    // The case is not reset between rounds, so a single stray write in any of them would move the
    // revision away from 1 here.
    EXPECT_EQ(column("status || '|' || revision"), "ACCEPTED|1");
    set("external_return_id = 'ret-1'");
  }
}

// The money went out, or may have: the rejection is refused before Allegro
// is asked, and the case keeps every column and its journal.
TEST_F(ReturnMoney, ARefundedCaseOrOneWithARefundSubmittedIsNeverRejected) {
  // Either sign is enough by itself: a refund id, whatever the refund status says, or a COMPLETED
  // refund status without an id. The FAILED case counts too, because its id shows that Allegro
  // accepted the refund.
  const char* cases[] = {
      "status = 'REFUNDED', refund_status = 'COMPLETED', refund_id = 'refund-9', refunded_at = '2026-03-05'",
      "status = 'REFUNDED', refund_status = 'COMPLETED'",  // refunded by the synchronisation
      "status = 'CLOSED', refund_status = 'COMPLETED', refund_id = 'refund-9'",
      "refund_id = 'refund-9'",  // accepted, refund submitted, PENDING
      "refund_status = 'COMPLETED'",
      "refund_status = 'FAILED', refund_id = 'refund-9', refund_error = 'needs checking: Allegro accepted refund'",
  };
  for (const char* assignments : cases) {
    SCOPED_TRACE(assignments);
    reset_case();
    set(assignments);
    allegro_.server().clear_requests();
    // Reads the whole case, so the comparison covers every field it holds and not a chosen few.
    // The lock ends with the lambda and is not held while the rejection runs. EXPECT is used
    // because an ASSERT cannot return from a function that gives a value.
    auto read = [&] {
      auto locked = database_->lock();
      auto value = returns::return_case_get(locked.connection, "u-1", 1);
      EXPECT_TRUE(value) << value.error().debug();
      return value.value_or(returns::ReturnCase{});
    };
    const returns::ReturnCase before = read();

    auto rejected = allegro_return_reject(*database_, services_, 1, "ITEM_FIXED", std::nullopt);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().key, AppErrorKey::Return);
    EXPECT_EQ(rejected.error().display(), "i18n:err_return_reject_refunded");
    EXPECT_TRUE(allegro_.server().requests().empty());
    EXPECT_TRUE(money_.rejections().empty());
    EXPECT_EQ(read(), before);
    EXPECT_EQ(events("RETURN_REJECTED"), 0);
  }
}

TEST_F(ReturnMoney, ARejectionThatCannotBeStoredWholeLeavesTheCaseAsItWas) {
  // The two ways the storing can fail after Allegro has agreed: the case changed while the request
  // was under way, or one of the writes is refused.
  struct Case {
    const char* name;
    const char* during_request;  // run while Allegro takes the rejection
    const char* trigger;
    const char* shown;
  } cases[] = {
      {"a refund recorded meanwhile", "UPDATE customer_returns SET refund_id = 'refund-9', revision = 2", nullptr,
       "i18n:err_return_reject_refunded"},
      {"the audit row fails", nullptr,
       "CREATE TRIGGER refuse_rejected BEFORE INSERT ON commerce_events WHEN NEW.event_type = 'RETURN_REJECTED' "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
       "i18n:err_backend_database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    // The trigger refuses only the audit row. The case columns must then be unchanged as well,
    // which shows that both are written as one unit.
    if (c.trigger) exec(*database_, c.trigger);
    allegro_.server().set_reply_filter([&](const fakes::RecordedRequest& request, FakeReply reply) {
      if (c.during_request && request.path.ends_with("/rejection")) exec(*database_, c.during_request);
      return reply;
    });
    auto rejected = allegro_return_reject(*database_, services_, 1, "ITEM_FIXED", std::nullopt);
    allegro_.server().set_reply_filter(nullptr);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().display(), c.shown);
    // Rejections add up over the loop: one after the first case, two after the second. Comparing
    // addresses tells whether this is the first element.
    EXPECT_EQ(money_.rejections().size(), &c == cases ? 1u : 2u);
    EXPECT_EQ(column("status || '|' || refund_status || '|' || COALESCE(external_status, 'NULL')"),
              "ACCEPTED|PENDING|NULL");
    // The 2 comes from the update made during the request, not from the rejection, which must add
    // no step of its own.
    EXPECT_EQ(column("revision"), c.during_request ? "2" : "1");
    EXPECT_EQ(events("RETURN_REJECTED"), 0);
    // The trigger belongs to the database and would survive reset_case, which only deletes rows.
    if (c.trigger) exec(*database_, "DROP TRIGGER refuse_rejected");
  }
}

// ---- refund -----------------------------------------------------------------

TEST_F(ReturnMoney, ARefundSharesTheAmountOverTheReturnedLinesAndStoresAllegrosAnswer) {
  // NEW leaves the case accepted with a pending refund and no refund date, while SUCCESS completes
  // it at once. In both cases the earlier error text must be cleared.
  struct Case {
    const char* allegro_status;
    const char* stored;  // status|refund_status|refunded_at set|refund_error
  } cases[] = {{"NEW", "ACCEPTED|PENDING|0|NULL"}, {"SUCCESS", "REFUNDED|COMPLETED|1|NULL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allegro_status);
    reset_case();
    set("refund_error = 'old'");
    allegro_.server().clear_requests();
    money_.set_refund_status(c.allegro_status);

    auto refund = allegro_return_refund(*database_, services_, 1);
    ASSERT_TRUE(refund) << refund.error().debug();
    const auto posted = allegro_.server().requests_to("POST", "/payments/refunds");
    ASSERT_EQ(posted.size(), 1u);
    const Json body = Json::parse(posted[0].body);
    EXPECT_EQ(*refund, money_.refunds().back().id);
    // The id sent is the one kept in the case. A later repeat depends on this, since Allegro
    // recognises the refund by it.
    EXPECT_EQ(body["commandId"], column("refund_command_id"));
    EXPECT_EQ(body["payment"], Json::parse(R"({"id":"pay-1"})"));
    EXPECT_EQ(body["order"], Json::parse(R"({"id":"form-1"})"));
    EXPECT_EQ(body["reason"], "REFUND");
    EXPECT_EQ(body["sellerComment"], nullptr);
    // The returned lines are worth 10, 20 and 30, together 60, and 30 is refunded, so each line
    // gets half: 5, 10 and 15. Line d is not returned and takes no share.
    EXPECT_EQ(body["lineItems"], Json::parse(R"([
      {"id":"line-a","type":"AMOUNT","value":{"amount":"5.00","currency":"PLN"}},
      {"id":"line-b","type":"AMOUNT","value":{"amount":"10.00","currency":"PLN"}},
      {"id":"line-c","type":"AMOUNT","value":{"amount":"15.00","currency":"PLN"}}])"));
    EXPECT_EQ(column("status || '|' || refund_status || '|' || (refunded_at IS NOT NULL) || '|' || "
                     "COALESCE(refund_error, 'NULL')"),
              c.stored);
    // The revision goes from 1 to 3 because the case is written twice: once before the refund is
    // sent and once with Allegro's answer.
    EXPECT_EQ(column("refund_id || '|' || payment_id || '|' || revision"), *refund + "|pay-1|3");
    EXPECT_EQ(events("RETURN_REFUND_SUBMITTED"), 1);
  }
}

TEST_F(ReturnMoney, ARepeatAfterALostAnswerSendsTheSameCommandIdAndAllegroPaysOnce) {
  // Allegro takes the refund; its answer never arrives.
  allegro_.server().set_reply_filter([](const fakes::RecordedRequest& request, FakeReply reply) {
    return request.path == "/payments/refunds" ? FakeReply::dropped() : reply;
  });
  auto lost = allegro_return_refund(*database_, services_, 1);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().event, "allegro.refund.submit.send");
  // No refund id is stored, as none was received, but the command id is already in the case. Were
  // it written only after the answer, the repeat would carry a new id and pay a second time.
  EXPECT_EQ(column("COALESCE(refund_id, 'NULL') || '|' || refund_status"), "NULL|PENDING");
  const std::string command_id = column("refund_command_id");

  allegro_.server().set_reply_filter(nullptr);
  auto repeat = allegro_return_refund(*database_, services_, 1);
  ASSERT_TRUE(repeat) << repeat.error().debug();
  const auto posted = allegro_.server().requests_to("POST", "/payments/refunds");
  // One request per attempt: a refund whose answer is lost is not sent again within the same call.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(Json::parse(posted[1].body)["commandId"], command_id);
  ASSERT_EQ(money_.refunds().size(), 1u);
  EXPECT_EQ(money_.repeated_commands(), 1u);
  EXPECT_EQ(*repeat, "refund-1");
  EXPECT_EQ(column("refund_id || '|' || refund_command_id"), "refund-1|" + command_id);
}

TEST_F(ReturnMoney, AnAcceptedRefundThatCannotBeStoredNeedsCheckingAndTheRepeatIsPaidOnce) {
  // The first trigger lets through updates without a refund id and updates to FAILED, so the
  // command id and the needs-checking mark can still be saved. Only the normal result is refused.
  // The second lets the case update pass and refuses its audit row.
  struct Case {
    const char* name;
    const char* trigger;
  } cases[] = {
      {"the update fails",
       "CREATE TRIGGER refuse_refund BEFORE UPDATE ON customer_returns WHEN NEW.refund_status IN ('PENDING', "
       "'COMPLETED') AND NEW.refund_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
      {"the audit row fails",
       "CREATE TRIGGER refuse_refund BEFORE INSERT ON commerce_events WHEN NEW.event_type = "
       "'RETURN_REFUND_SUBMITTED' BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    exec(*database_, c.trigger);
    const std::size_t paid_before = money_.refunds().size();

    auto failed = allegro_return_refund(*database_, services_, 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().key, AppErrorKey::Database);
    // The refund id is saved even though the result could not be. It is the link to the money
    // already paid, and it also keeps the case from being rejected.
    EXPECT_EQ(column("status || '|' || refund_status || '|' || refund_id"),
              "ACCEPTED|FAILED|refund-" + std::to_string(paid_before + 1));
    EXPECT_TRUE(column("refund_error").starts_with("needs checking: Allegro accepted refund refund-"))
        << column("refund_error");
    EXPECT_EQ(events("RETURN_REFUND_SUBMITTED"), 0);

    exec(*database_, "DROP TRIGGER refuse_refund");
    auto repeat = allegro_return_refund(*database_, services_, 1);
    ASSERT_TRUE(repeat) << repeat.error().debug();
    // FAILED with a refund id is sent again, unlike PENDING with one, which is replied from the
    // case. The repeat carries the kept command id, so the number of payments does not grow.
    EXPECT_EQ(money_.refunds().size(), paid_before + 1);
    EXPECT_EQ(column("refund_status || '|' || COALESCE(refund_error, 'NULL') || '|' || refund_id"),
              "PENDING|NULL|" + *repeat);
    EXPECT_EQ(events("RETURN_REFUND_SUBMITTED"), 1);
  }
}

TEST_F(ReturnMoney, ARefundIsRepliedFromTheCaseOrRefusedBeforeItIsSent) {
  // An empty event marks the case that succeeds without a request. Everything else is refused, and
  // no case may reach the refund POST checked at the end of the loop.
  struct Case {
    const char* name;
    const char* assignments;
    const char* event;  // none: replied "refund-9" from the case
    const char* detail;
  } cases[] = {
      {"pending with a refund id", "refund_id = 'refund-9'", nullptr, nullptr},
      {"received", "status = 'RECEIVED'", "allegro.refund.invalid_return",
       "only accepted Allegro returns can be refunded"},
      {"no account", "account_name = NULL", "allegro.return.invalid", "return has no Allegro account"},
      {"no order", "external_order_id = NULL", "allegro.return.invalid", "return has no order id"},
      {"nothing to refund", "refund_amount = 0", "allegro.return.invalid", "refund amount must be positive"},
      {"more than the lines are worth", "refund_amount = 60.02", "allegro.return.invalid",
       "refund exceeds the value of returned order lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    set(c.assignments);
    allegro_.server().clear_requests();
    auto refund = allegro_return_refund(*database_, services_, 1);
    if (!c.event) {
      ASSERT_TRUE(refund);
      EXPECT_EQ(*refund, "refund-9");
    } else {
      ASSERT_FALSE(refund);
      EXPECT_EQ(refund.error().event, c.event);
      EXPECT_EQ(refund.error().detail, c.detail);
    }
    EXPECT_EQ(requests("POST", "/payments/refunds"), 0u);
    // Only the refusal for exceeding the value of the lines comes after the case has been written
    // once, hence revision 2. The other checks stop earlier. Testing the event first also keeps
    // the null detail of the replied case from being read.
    EXPECT_EQ(column("revision"), c.event && std::string_view(c.detail).starts_with("refund exceeds") ? "2" : "1");
  }
}

// Amounts go out as text with exactly two decimals, so 12.5 becomes "12.50". The negative amount
// must pass through as it is, not be clamped to zero or lose its sign.
TEST(RefundLineItemsJson, AmountsHaveTwoDecimalsAndANegativeRemainderKeepsItsSign) {
  const RefundLine lines[] = {{"a", 12.5}, {"b", 0.01}, {"c", -0.01}};
  auto json = allegro_refund_line_items_json(lines, "EUR");
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0], Json::parse(R"({"id":"a","type":"AMOUNT","value":{"amount":"12.50","currency":"EUR"}})"));
  EXPECT_EQ(json[1]["value"]["amount"], "0.01");
  EXPECT_EQ(json[2]["value"]["amount"], "-0.01");
}

// ---- commission claims ------------------------------------------------------

TEST_F(ReturnMoney, ClaimsEveryMatchedLineOnceAndStoresTheIdsInItemOrder) {
  // Offer b is not on the order any more; a's quantity 0 is claimed as 1.
  exec(*database_,
       "UPDATE customer_return_items SET order_item_id = 'offer-x' WHERE order_item_id = 'offer-b';"
       "UPDATE customer_return_items SET quantity = 0 WHERE order_item_id = 'offer-a';"
       "UPDATE customer_return_items SET quantity = 3 WHERE order_item_id = 'offer-c'");
  auto claimed = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_TRUE(claimed) << claimed.error().debug();
  EXPECT_EQ(*claimed, "claim-1,claim-2");
  auto claims = money_.claims();
  // Offer-x has no order line and is skipped without failing the claim, so two claims are made for
  // three returned items.
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[0].line_item_id + ":" + std::to_string(claims[0].quantity), "line-a:1");
  EXPECT_EQ(claims[1].line_item_id + ":" + std::to_string(claims[1].quantity), "line-c:3");
  EXPECT_EQ(column("commission_claim_ids || '|' || commission_claim_status || '|' || revision"),
            "claim-1,claim-2|IN_PROGRESS|2");
  EXPECT_EQ(events("RETURN_COMMISSION_CLAIMED"), 1);

  allegro_.server().clear_requests();
  // With claim ids in the case, the call replies from them. The empty request list shows that not
  // even the order is read again.
  auto again = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "claim-1,claim-2");
  EXPECT_TRUE(allegro_.server().requests().empty());
}

TEST_F(ReturnMoney, AFailedLineIsClaimedAtTheNextAttemptAndACreatedOneNeverAgain) {
  // Items are claimed in order and the call stops at the first refusal, so line c is not attempted
  // in this round.
  money_.refuse_line("line-b", FakeReply::json(422, R"({"errors":[{"message":"Line not eligible yet"}]})"));
  auto failed = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().event, "allegro.commission.submit.response");
  EXPECT_EQ(money_.claims().size(), 1u);  // line a, made before b failed
  EXPECT_EQ(column("COALESCE(commission_claim_ids, 'NULL')"), "NULL");
  // Line a's claim is in the journal although the case has no claim ids yet. This row lets the
  // next attempt take over claim-1 instead of claiming line a a second time.
  EXPECT_EQ(events("RETURN_COMMISSION_LINE_CLAIMED"), 1);

  money_.accept_line("line-b");
  auto claimed = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_TRUE(claimed) << claimed.error().debug();
  // The ids join the journalled claim of line a with the two new ones, in item order. The refused
  // request for line b used up no claim number.
  EXPECT_EQ(*claimed, "claim-1,claim-2,claim-3");
  const auto claims = money_.claims();
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[1].line_item_id, "line-b");
  EXPECT_EQ(claims[2].line_item_id, "line-c");
  // a: once; b: refused, then made; c: once. No second claim of a.
  EXPECT_EQ(requests("POST", "/order/refund-claims"), 4u);
  EXPECT_EQ(column("commission_claim_ids || '|' || commission_claim_status"), "claim-1,claim-2,claim-3|IN_PROGRESS");
}

// Finding no matching line is an error and not an empty success. Otherwise the case would look
// claimed while Allegro holds nothing.
TEST_F(ReturnMoney, AClaimWithNoMatchingLineSendsNothingAndFailsWithTheNoMatchMessage) {
  exec(*database_, "UPDATE customer_return_items SET order_item_id = 'gone'");
  auto claimed = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().detail, "no order line matched the returned items — commission claim was not created");
  EXPECT_TRUE(allegro_.server().requests_to("POST", "/order/refund-claims").empty());
  EXPECT_EQ(column("COALESCE(commission_claim_ids, 'NULL') || '|' || revision"), "NULL|1");
}

// The first claim (line a's) meets a fault; then the seller tries again.
// Allegro makes one claim per line whatever happened, and the second attempt
// records the claim the first one made.
TEST_F(ReturnMoney, AClaimWhoseAnswerIsLostIsFoundAtAllegroAndMadeOnce) {
  // Each case describes what happens to the first claim request and what the first attempt then
  // makes of it. The end state is the same for all: three claims at Allegro, three ids in the
  // case.
  struct Case {
    const char* name;
    // The answer the first claim gets instead of Allegro's, the claim made
    // (none: Allegro's own answer, which is the stand-in's).
    std::optional<FakeReply> instead;
    // The answer comes as a one-off reply: Allegro made nothing.
    bool nothing_made;
    // The journal was lost with the answer (a version that sent first).
    bool journal_lost;
    // Only the 503 case gets through in one call: the request is repeated at once, Allegro answers
    // 409 because the claim exists, and the claim is then looked up. That makes four requests:
    // line a twice, b and c once each.
    bool first_succeeds;
    std::size_t first_posts;  // claims sent by the first attempt
  } cases[] = {
      {"reply cut", FakeReply::dropped(), false, false, false, 1},
      {"garbage 2xx", FakeReply::json(201, "<html>ok</html>"), false, false, false, 1},
      {"2xx without an id", FakeReply::json(201, R"({"status":"IN_PROGRESS"})"), false, false, false, 1},
      {"garbage 2xx, nothing made", FakeReply::json(201, "ok"), true, false, false, 1},
      {"503 once, the repeat meets 409", FakeReply::json(503, "{}"), false, false, true, 4},
      {"reply cut and the journal lost: 409", FakeReply::dropped(), false, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    fakes::AllegroFake allegro;
    allegro.put_form(testing::return_money_form(), false);
    fakes::AllegroReturnMoneyFake money(allegro.server());
    services_.api_base = allegro.base_url();
    std::atomic<int> posts{0};
    if (c.nothing_made) {
      allegro.server().enqueue("POST", "/order/refund-claims", *c.instead);
    } else {
      allegro.server().set_reply_filter([&](const fakes::RecordedRequest& request, FakeReply reply) {
        // The counter moves only when the method and path match, so reading the order or listing
        // claims does not use up the fault. The first claim request gets the replacement and later
        // ones their true answer.
        if (request.method == "POST" && request.path == "/order/refund-claims" && posts++ == 0) return *c.instead;
        return reply;
      });
    }

    auto first = allegro_return_claim_commission(*database_, services_, 1);
    // A single request in the unresolved cases also means that lines b and c were not sent after
    // line a's answer could not be used.
    EXPECT_EQ(allegro.server().requests_to("POST", "/order/refund-claims").size(), c.first_posts);
    if (c.first_succeeds) {
      ASSERT_TRUE(first) << first.error().debug();
      EXPECT_EQ(*first, "claim-1,claim-2,claim-3");
    } else {
      ASSERT_FALSE(first);
      // A lost answer, an unreadable 201 and a 201 without an id are all reported as unresolved,
      // since none of them proves whether Allegro made the claim.
      EXPECT_EQ(first.error().display(), "i18n:err_claim_unresolved_allegro");
      EXPECT_EQ(column("COALESCE(commission_claim_ids, 'NULL') || '|' || revision"), "NULL|1");
      // Never a claim without its id: the line is still being sent.
      EXPECT_EQ(events("RETURN_COMMISSION_LINE_CLAIMED"), 0);
      // The sending row is written before the request. It tells the next attempt to ask Allegro
      // about this line before sending it again.
      EXPECT_EQ(events("RETURN_COMMISSION_LINE_SENDING"), 1);
      EXPECT_EQ(money.claims().size(), c.nothing_made ? 0u : 1u);
      // Without the sending row the next attempt has no reason to ask first. It sends line a
      // again, meets 409 and only then finds the existing claim.
      if (c.journal_lost) exec(*database_, "DELETE FROM commerce_events");

      auto second = allegro_return_claim_commission(*database_, services_, 1);
      ASSERT_TRUE(second) << second.error().debug();
      EXPECT_EQ(*second, "claim-1,claim-2,claim-3");
    }
    const auto claims = money.claims();
    ASSERT_EQ(claims.size(), 3u);
    // One claim per line, in item order. A duplicate of line a would show up both in the count and
    // in this text.
    EXPECT_EQ(claims[0].line_item_id + claims[1].line_item_id + claims[2].line_item_id, "line-aline-bline-c");
    EXPECT_EQ(column("commission_claim_ids || '|' || commission_claim_status"), "claim-1,claim-2,claim-3|IN_PROGRESS");
    // Every line ends with its own claimed row, whether its id came from a direct answer or from
    // Allegro's list.
    EXPECT_EQ(events("RETURN_COMMISSION_LINE_CLAIMED"), 3);
    auto refreshed = allegro_return_refresh_commission(*database_, services_, 1);
    ASSERT_TRUE(refreshed) << refreshed.error().debug();
    EXPECT_EQ(*refreshed, "IN_PROGRESS");
  }
}

// Drops the answer to every claim request. The single claim counted below shows that the first
// attempt stopped at line a instead of going on with b.
TEST_F(ReturnMoney, AnUnresolvedLineIsAskedAboutAgainAndNothingIsSentUntilAllegroAnswers) {
  allegro_.server().set_reply_filter([](const fakes::RecordedRequest& request, FakeReply reply) {
    return request.method == "POST" && request.path == "/order/refund-claims" ? FakeReply::dropped() : reply;
  });
  ASSERT_FALSE(allegro_return_claim_commission(*database_, services_, 1));
  allegro_.server().set_reply_filter(nullptr);
  ASSERT_EQ(money_.claims().size(), 1u);

  // Allegro's list cannot be read: the seller is told to check, nothing is sent.
  for (int i = 0; i < 6; ++i) allegro_.server().enqueue("GET", "/order/refund-claims", FakeReply::json(503, "{}"));
  allegro_.server().clear_requests();
  auto unresolved = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().notice, "err_claim_unresolved_allegro");
  // While Allegro's list cannot be read, line a may or may not be claimed. Sending it could make a
  // second claim, and going past it would leave it open, so nothing is posted at all.
  EXPECT_TRUE(allegro_.server().requests_to("POST", "/order/refund-claims").empty());

  // Once it reads, line a's claim is recorded and only b and c are sent.
  allegro_.server().clear_requests();
  auto claimed = allegro_return_claim_commission(*database_, services_, 1);
  ASSERT_TRUE(claimed) << claimed.error().debug();
  EXPECT_EQ(*claimed, "claim-1,claim-2,claim-3");
  const auto listed = allegro_.server().requests_to("GET", "/order/refund-claims");
  ASSERT_EQ(listed.size(), 1u);
  // The list is filtered by the unresolved line and read in pages of 100 from offset 0. One
  // request is enough, because b and c were never marked as being sent.
  EXPECT_EQ(listed[0].target, "/order/refund-claims?lineItem.id=line-a&limit=100&offset=0");
  EXPECT_EQ(listed[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(allegro_.server().requests_to("POST", "/order/refund-claims").size(), 2u);
  EXPECT_EQ(money_.claims().size(), 3u);
}

// Holds the first claim inside Allegro's answer and makes a second call during that time. The
// second must be refused at once, not wait for the first.
TEST_F(ReturnMoney, TwoClaimsOfOneCaseNeverRunAtOnce) {
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<bool> held{false};
  allegro_.server().set_reply_filter([&](const fakes::RecordedRequest& request, FakeReply reply) {
    // Only the first matching request is held. The exchange also makes sure that the promise is
    // set once, since setting it again would throw.
    if (request.path == "/order/refund-claims" && !held.exchange(true)) {
      entered.set_value();
      released.wait();
    }
    return reply;
  });
  auto first =
      std::async(std::launch::async, [&] { return allegro_return_claim_commission(*database_, services_, 1); });
  // Waits until the first call is known to be at Allegro, so the second cannot start too early and
  // become the one that runs.
  entered.get_future().wait();
  auto second = allegro_return_claim_commission(*database_, services_, 1);
  // Released before the checks below. A failed ASSERT returns from the test, and the destructor of
  // the future from std::async waits for its task, which would hang if the answer were still held.
  release.set_value();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "i18n:err_claim_in_progress");
  auto claimed = first.get();
  ASSERT_TRUE(claimed) << claimed.error().debug();
  EXPECT_EQ(money_.claims().size(), 3u);
  // Three requests for three lines: the refused call sent none of its own, and the first went on
  // undisturbed.
  EXPECT_EQ(allegro_.server().requests_to("POST", "/order/refund-claims").size(), 3u);
}

// GRANTED needs every claim granted and also covers an empty list. CANCELLED needs all of them
// cancelled. A rejection decides the result beside granted claims, but not while another claim is
// still open: REJECTED with WAITING_FOR_PAYMENT_REFUND stays IN_PROGRESS. Mixed cancelled and
// granted claims and texts in another letter case also give IN_PROGRESS.
TEST(AggregateClaimStatus, FoldsTheClaimsIntoOneStatus) {
  struct Case {
    std::vector<std::string> statuses;
    const char* overall;
  } cases[] = {
      {{"GRANTED", "GRANTED"}, "GRANTED"},
      {{"GRANTED", "REJECTED"}, "REJECTED"},
      {{"GRANTED", "APPEALED"}, "IN_PROGRESS"},
      {{"CANCELLED", "CANCELLED"}, "CANCELLED"},
      {{"CANCELLED", "GRANTED"}, "IN_PROGRESS"},
      {{"REJECTED_AFTER_APPEAL"}, "REJECTED"},
      {{}, "GRANTED"},
      {{"REJECTED", "WAITING_FOR_PAYMENT_REFUND"}, "IN_PROGRESS"},
      {{"granted"}, "IN_PROGRESS"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aggregate_claim_status(c.statuses), c.overall) << ::testing::PrintToString(c.statuses);
}

TEST_F(ReturnMoney, ARefreshReadsEveryEncodedClaimAndStoresTheOverallStatus) {
  ASSERT_TRUE(allegro_return_claim_commission(*database_, services_, 1));
  money_.set_claim_status("claim-1", "GRANTED");
  money_.set_claim_status("claim-2", "REJECTED");
  money_.set_claim_status("claim-3", "GRANTED");
  // Empty pieces are skipped.
  set("commission_claim_ids = 'claim-1,,claim-2,claim-3'");
  allegro_.server().clear_requests();
  auto refreshed = allegro_return_refresh_commission(*database_, services_, 1);
  ASSERT_TRUE(refreshed) << refreshed.error().debug();
  EXPECT_EQ(*refreshed, "REJECTED");
  // Three ids lead to three requests. The empty piece between the commas is not asked about, as it
  // would address the whole claim list instead of one claim.
  EXPECT_EQ(allegro_.server().requests().size(), 3u);
  // The refresh stores the status and leaves the id text untouched, empty piece included. The
  // claim took the revision to 2 and the refresh to 3.
  EXPECT_EQ(column("commission_claim_ids || '|' || commission_claim_status || '|' || revision"),
            "claim-1,,claim-2,claim-3|REJECTED|3");
  // A refresh writes the same event type as the claim itself, so this count covers both and does
  // not mean the case was claimed twice.
  EXPECT_EQ(events("RETURN_COMMISSION_CLAIMED"), 2);

  // A claim whose answer has no status counts as in progress.
  allegro_.server().enqueue("GET", "/order/refund-claims/claim-1", FakeReply::json(200, "{}"));
  auto unknown = allegro_return_refresh_commission(*database_, services_, 1);
  ASSERT_TRUE(unknown);
  // Claim-2 is still REJECTED, but a rejection does not settle the case while claim-1 has no known
  // status.
  EXPECT_EQ(*unknown, "IN_PROGRESS");

  set("commission_claim_ids = 'claim 9'");
  allegro_.server().clear_requests();
  auto missing = allegro_return_refresh_commission(*database_, services_, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "allegro.commission.status.response");
  EXPECT_EQ(missing.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(allegro_.server().requests().at(0).target, "/order/refund-claims/claim%209");
  // The failed refresh writes nothing: status and revision 4 are those left by the refresh before
  // it.
  EXPECT_EQ(column("commission_claim_status || '|' || revision"), "IN_PROGRESS|4");
}

}  // namespace
}  // namespace kx::allegro
