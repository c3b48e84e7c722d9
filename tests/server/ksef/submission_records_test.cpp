// KSeF submissions read from the owned generic value of the relay's list.
#include "server/ksef/submission_records.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::ksef {
namespace {

using Json = nlohmann::json;

// Parses JSON text into a generic value, converts that into submissions, and reduces the result to
// "ok" or the error text. The test first checks the converted fields of a valid list, then runs
// refused and accepted inputs through this helper. Malformed JSON would throw from the parse
// instead of returning an error, so inputs must be well formed.
std::string outcome(const char* text) {
  auto result = json::from_owned<std::vector<KsefSubmission>>(Json::parse(text));
  return result ? "ok" : result.error();
}

TEST(KsefSubmissionRecordsTest, SubmissionsAndTheirDefault) {
  // The three entries cover an object with an unknown key, which is ignored, an object with only
  // the required fields, and an array whose values are taken by position.
  auto list = json::from_owned<std::vector<KsefSubmission>>(Json::parse(R"([
    {"id":"s1","localDocumentId":"inv-1","status":"ACCEPTED","offlineMode":true,"sessionReferenceNumber":"20240501-SE-1",
     "invoiceReferenceNumber":"20240501-EE-1","ksefNumber":"1234567890-20240501-ABCDEF-01","lastErrorCode":null,"createdAt":"x"},
    {"id":"s2","localDocumentId":"inv-2","status":"QUEUED"},
    ["s3","inv-3","REJECTED",false,null,null,null,"E-401"]])"));
  ASSERT_TRUE(list) << list.error();
  // Must hold before the entries are indexed below.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (KsefSubmission{"s1", "inv-1", "ACCEPTED", true, "20240501-SE-1", "20240501-EE-1",
                                        "1234567890-20240501-ABCDEF-01", std::nullopt}));
  // Absent optional fields must equal the struct's own defaults.
  EXPECT_EQ((*list)[1], (KsefSubmission{.id = "s2", .local_document_id = "inv-2", .status = "QUEUED"}));
  EXPECT_EQ((*list)[2].last_error_code, "E-401");

  // Each missing-field row drops one required key. An offlineMode of null is refused, although
  // leaving it out is allowed, and the array form needs all 8 values, so 7 fail.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"localDocumentId":"i","status":"s"}])", "missing field `id`"},
      {R"([{"id":"s","status":"s"}])", "missing field `localDocumentId`"},
      {R"([{"id":"s","localDocumentId":"i"}])", "missing field `status`"},
      {R"([{"id":"s","localDocumentId":"i","status":"s","offlineMode":null}])",
       "invalid type: null, expected a boolean"},
      {R"([["s","i","ACCEPTED",false,null,null,null]])",
       "invalid length 7, expected struct KsefSubmission with 8 elements"},
      // Parsed as a generic value first: the last of repeated keys is read.
      {R"([{"id":"a","id":"b","localDocumentId":"i","status":"s"}])", "ok"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome(input), message) << input;
}

}  // namespace
}  // namespace kx::ksef
