// The document pipeline: the leaving certificate end to end, and the ZIP and
// CSV builders.
#include <zip.h>

#include "documents.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

using Documents = SharedServer;

// Fetches a URL with the client's session. A transport failure is recorded as a test failure and
// gives an empty response, so the caller's status check fails cleanly.
api::HttpResponse download(api::Client& client, const std::string& url) {
  auto reply = client.GetHTTPClient().send({"GET", url, {}, ""});
  EXPECT_TRUE(reply);
  return reply ? *reply : api::HttpResponse{};
}

TEST_F(Documents, LeavingCertificateIsAPdfNamedAfterTheStudent) {
  auto clerk = srv().signedIn(kClerk);
  auto reply = download(*clerk, srv().url() + "/edu/api/v1/students/1/leaving-certificate");
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
  auto student = dataOf(clerk->get("/edu/api/v1/students/1"));
  std::string number(student.at("admission_number").as_string());
  // The attachment name is built from the admission number that the students endpoint reports for
  // the same student.
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"Leaving_Certificate_" + number + ".pdf\"");
  EXPECT_EQ(reply.body.substr(0, 5), "%PDF-");
  EXPECT_NE(reply.body.find("%%EOF"), std::string::npos);
}

TEST_F(Documents, CertificateOfAStudentWithAwkwardDetailsStillPrints) {
  auto principal = srv().signedIn(kPrincipal);
  // The admission number carries a slash and angle brackets, and the name carries markup, quotes,
  // an ampersand and a long run of x's. The certificate must still print.
  auto created = dataOf(principal->doJSON(
      "POST", "/edu/api/v1/students",
      json::parse(R"({"admission_number":"ADM/2026/<7>","name":"<span foreground=\"red\">Ngugi</span> & O'Brien )"
                  + std::string(60, 'x') + R"(","stream":"","dob":""})")));
  ASSERT_TRUE(created.is_object());
  auto id = created.at("id").to_number<std::uint64_t>();
  auto reply = download(*principal, srv().url() + "/edu/api/v1/students/" + std::to_string(id) + "/leaving-certificate");
  ASSERT_EQ(reply.status, 200);
  // The file name keeps only safe characters.
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"Leaving_Certificate_ADM_2026_7.pdf\"");
}

TEST_F(Documents, ARefusedDocumentIsAnEnvelope) {
  auto clerk = srv().signedIn(kClerk);
  auto missing = download(*clerk, srv().url() + "/edu/api/v1/students/999999/leaving-certificate");
  EXPECT_EQ(missing.status, 404);
  // A refused download comes back as the JSON error envelope, not as a file.
  EXPECT_EQ(missing.header("Content-Type"), "application/json");
  auto parsed = api::readReply(missing.status, missing.body);
  ASSERT_TRUE(parsed && parsed->error);
  EXPECT_EQ(parsed->error->text(), "[not_found] No such student");
}

TEST(DocumentBuilders, ZipHoldsEveryFileAsGiven) {
  std::string pdf = "%PDF-1.5 pretend";
  // Built with an explicit length so the leading NUL byte is kept in the string.
  std::string binary("\x00\x01\xff", 3);
  auto document = zipDocument("Reports.zip", {{"Form 1/East.pdf", pdf}, {"raw.bin", binary}});
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(document->contentType, "application/zip");

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, so document must outlive the archive. Once opened,
  // the archive owns the source.
  zip_source_t* source = zip_source_buffer_create(document->bytes.data(), document->bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(zip_get_num_entries(archive, 0), 2);
  std::map<std::string, std::string> entries;
  for (zip_int64_t i = 0; i < 2; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    // Each entry is read in full by its stored size and keyed by its stored name.
    std::string content(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, content.data(), st.size);
    zip_fclose(file);
    entries[st.name] = content;
  }
  zip_close(archive);
  // The folder in the given name is flattened: "Form 1/East.pdf" is stored as "Form_1_East.pdf"
  // with its bytes unchanged.
  EXPECT_EQ(entries.at("Form_1_East.pdf"), pdf);
  EXPECT_EQ(entries.at("raw.bin"), binary);
}

TEST(DocumentBuilders, CsvQuotesWhatNeedsQuotingAndFileNamesStaySafe) {
  auto csv = csvDocument("fees.csv", {"Name", "Note"},
                         {{"Otieno, Brian", "said \"paid\""}, {"Njeri", "two\nlines"}, {"Plain", ""}});
  // Fields holding a comma, a quote or a newline are quoted, with inner quotes doubled. Rows end
  // in CRLF, and an empty last field leaves a trailing comma.
  EXPECT_EQ(csv.bytes,
            "Name,Note\r\n\"Otieno, Brian\",\"said \"\"paid\"\"\"\r\nNjeri,\"two\nlines\"\r\nPlain,\r\n");
  auto response = sendDocument(std::move(csv));
  EXPECT_EQ(response.contentType, "text/csv; charset=utf-8");
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].second, "attachment; filename=\"fees.csv\"");

  // The expected names show that slashes and spaces become underscores and a leading ".." is
  // dropped. Quotes, semicolons and equals signs are dropped, and a name with nothing usable left
  // becomes "document".
  EXPECT_EQ(safeFileName("../../etc/passwd"), "_.._etc_passwd");
  EXPECT_EQ(safeFileName("a\"; filename=evil.exe"), "a_filenameevil.exe");
  EXPECT_EQ(safeFileName("\r\n"), "document");
}

}  // namespace
}  // namespace corvalen::server::testing
