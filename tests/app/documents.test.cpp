// Both download roads with a stand-in save dialog.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "service_fixture.hpp"

namespace corvalen {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;
namespace fs = std::filesystem;

// Answers as a user would: a path in a temporary folder, a cancel, or a failure.
class StandInDialog : public ShellContext {
 public:
  enum class Answer { Save, Cancel, Fail };

  // Each call records the options it was given. Cancel answers with an empty path, Fail answers
  // with an error, and Save answers with the folder joined to the offered default filename.
  Result<std::string> saveFileDialog(const SaveDialogOptions& options) override {
    asked.push_back(options);
    if (answer == Answer::Cancel) return std::string();
    if (answer == Answer::Fail) return fail("dialog failed");
    return (folder / options.defaultFilename).string();
  }

  Answer answer = Answer::Save;
  fs::path folder;
  std::vector<SaveDialogOptions> asked;
};

// Reads the whole file in binary mode, so the bytes compare exactly with the body that was sent.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A 200 reply with Content-Type application/pdf; a Content-Disposition header is added only when
// one is given.
ServerResponse pdf(std::string body, std::string disposition = "") {
  ServerResponse r{200, {{"Content-Type", "application/pdf"}}, std::move(body), nullptr};
  if (!disposition.empty()) r.headers.emplace_back("Content-Disposition", std::move(disposition));
  return r;
}

class DocumentsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The folder name carries the process id and the test name, so concurrent runs and separate
    // tests never share files. It is removed first to clear out leftovers from an earlier run.
    dialog.folder = fs::temp_directory_path() / ("corvalen-docs-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dialog.folder);
    fs::create_directories(dialog.folder);
    // The app is started with this dialog, so every save prompt comes back to it.
    app.startup(&dialog);
  }
  void TearDown() override {
    fs::remove_all(dialog.folder);
    ServiceTest::TearDown();
  }

  // Everything but the current-user requests of the gate.
  std::vector<ServerRequest> documentRequests() {
    std::vector<ServerRequest> out;
    for (auto& r : server.requests())
      if (r.target != "/edu/api/v1/auth/me") out.push_back(r);
    return out;
  }

  StandInDialog dialog;
};

TEST_F(DocumentsTest, DownloadPdfChoosesGetOrPostByTheBody) {
  server.setHandler([](const ServerRequest&) { return pdf("%PDF-1.4 forms"); });
  std::string saved = (dialog.folder / "Forms.pdf").string();

  // An empty object as the body still means GET, the same as null. The answer is "ok" followed by
  // the saved path in quotes.
  EXPECT_EQ(call("DownloadPDF", R"(["/edu/api/v1/reports/x", {}, "Forms.pdf"])"), "ok \"" + saved + "\"");
  auto get = server.lastRequest();
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.body, "");
  EXPECT_EQ(get.header("Accept"), "") << "no Accept header on a document request";

  EXPECT_EQ(call("DownloadPDF", R"(["/edu/api/v1/reports/x", null, "Forms.pdf"])"), "ok \"" + saved + "\"");
  EXPECT_EQ(server.lastRequest().method, "GET");

  // A non-empty body switches to POST and sends the body as JSON.
  EXPECT_EQ(call("DownloadPDF", R"(["/edu/api/v1/reports/forms/generate", {"class_id": 4}, "Forms.pdf"])"),
            "ok \"" + saved + "\"");
  auto post = server.lastRequest();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, R"({"class_id":4})");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(readFile(saved), "%PDF-1.4 forms");

  // Three calls open three dialogs. The report dialog offers three filters, with ZIP second and
  // CSV third.
  ASSERT_EQ(dialog.asked.size(), 3u);
  EXPECT_EQ(dialog.asked[0].title, "Save Report");
  ASSERT_EQ(dialog.asked[0].filters.size(), 3u);
  EXPECT_EQ(dialog.asked[0].filters[1].displayName, "ZIP Files (*.zip)");
  EXPECT_EQ(dialog.asked[0].filters[2].pattern, "*.csv");
}

TEST_F(DocumentsTest, DownloadPdfAnswersAndRefusals) {
  struct Case {
    const char* name;
    ServerResponse reply;
    StandInDialog::Answer answer;
    // The expected answer is "ok <path>" or "error <text>".
    std::string expected;    // "ok <path>" or "error <text>"
    const char* offeredName;  // "" when no dialog should open
  };
  std::string folder = dialog.folder.string();
  // In order: the server's filename overrides the offered one; a JSON success is not a document; a
  // refusal keeps only its message, without the code; a PDF with a 500 status is refused; a cancel
  // gives an empty path; a dialog failure passes its text through.
  const Case cases[] = {
      {"server names the file", pdf("zip", R"(attachment; filename="Form4_Reports.zip")"), StandInDialog::Answer::Save,
       "ok \"" + folder + "/Form4_Reports.zip\"", "Form4_Reports.zip"},
      {"JSON success is not a document",
       ServerResponse{200, {{"Content-Type", "application/json; charset=utf-8"}}, R"({"success":true,"data":{}})", nullptr},
       StandInDialog::Answer::Save, "error server returned status: 200", ""},
      {"refusal keeps only the message",
       ServerResponse::json(R"({"success":false,"error":{"code":"FORBIDDEN","message":"Not your class"}})", 403),
       StandInDialog::Answer::Save, "error Not your class", ""},
      {"a PDF with a bad status", ServerResponse{500, {{"Content-Type", "application/pdf"}}, "x", nullptr},
       StandInDialog::Answer::Save, "error server returned status: 500", ""},
      {"user cancels", pdf("doc"), StandInDialog::Answer::Cancel, "ok \"\"", "Report.pdf"},
      {"dialog fails", pdf("doc"), StandInDialog::Answer::Fail, "error dialog failed", "Report.pdf"},
  };
  for (const auto& c : cases) {
    dialog.asked.clear();
    dialog.answer = c.answer;
    // The handler captures c by reference, which holds because the call completes within this loop
    // pass.
    server.setHandler([&](const ServerRequest&) { return c.reply; });
    EXPECT_EQ(call("DownloadPDF", R"(["/edu/api/v1/doc", null, "Report.pdf"])"), c.expected) << c.name;
    // An empty offeredName means the reply was refused before any dialog opened, since DownloadPDF
    // fetches the document before it asks for a path.
    if (*c.offeredName) {
      ASSERT_EQ(dialog.asked.size(), 1u) << c.name;
      EXPECT_EQ(dialog.asked[0].defaultFilename, c.offeredName) << c.name;
    } else {
      EXPECT_TRUE(dialog.asked.empty()) << c.name;
    }
  }
  // Only the cancel and failure cases offered Report.pdf, so its absence shows neither of them
  // wrote a file.
  EXPECT_FALSE(fs::exists(dialog.folder / "Report.pdf")) << "cancel and failure write nothing";
}

TEST_F(DocumentsTest, DownloadPdfReportsAnUnwritableFileAndAnUnreachableServer) {
  server.setHandler([](const ServerRequest&) { return pdf("doc"); });
  // The dialog now returns a path inside a folder that does not exist, so writing the file fails
  // after a successful download.
  dialog.folder /= "missing-folder";
  auto answer = call("DownloadPDF", R"(["/edu/api/v1/doc", null, "Report.pdf"])");
  EXPECT_TRUE(answer.starts_with("error failed to save file: ")) << answer;

  // A base URL without a scheme makes the request itself fail, which is reported as a download
  // failure.
  client.SetBaseURL("no-scheme");
  answer = call("DownloadPDF", R"(["/edu/api/v1/doc", null, "Report.pdf"])");
  EXPECT_TRUE(answer.starts_with("error download failed: ")) << answer;
}

TEST_F(DocumentsTest, FixedDocumentsUseTheirPathsNamesAndGates) {
  server.setHandler([](const ServerRequest& req) {
    // The gate's current-user request gets the owner reply, so every gated method passes.
    if (req.target == "/edu/api/v1/auth/me") return ServerResponse::json(kOwnerMe);
    return pdf("doc");
  });
  struct Case {
    const char* method;
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"DownloadLeavingCertificate", "/edu/api/v1/students/7/leaving-certificate", "Leaving_Certificate_7.pdf"},
      {"DownloadPaymentReceipt", "/edu/api/v1/accounting/payments/7/receipt", "Receipt_7.pdf"},
      {"DownloadExpenseVoucher", "/edu/api/v1/accounting/expenses/7/voucher", "Voucher_7.pdf"},
  };
  for (const auto& c : cases) {
    // The argument 7 appears both in the request path and in the offered file name.
    EXPECT_EQ(call(c.method, "[7]"), "ok \"" + (dialog.folder / c.name).string() + "\"") << c.method;
    auto sent = documentRequests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, c.path);
  }
  // Only the certificate passes the gate: one current-user request in all.
  EXPECT_EQ(server.requests().size() - documentRequests().size(), 1u);
}

TEST_F(DocumentsTest, LettersAskForTheFileFirst) {
  struct Case {
    const char* name;
    ServerResponse reply;
    std::string expected;
  };
  // The file name is built from the id, not from the "ignored.pdf" that the server names.
  std::string admission = (dialog.folder / "Admission_Letter_9.pdf").string();
  // A non-200 non-JSON reply reports its status; a JSON refusal reports its message; a JSON
  // success without an error is reported as a server error carrying the raw body.
  const Case cases[] = {
      {"saved", pdf("%PDF letter", R"(attachment; filename="ignored.pdf")"), "ok \"" + admission + "\""},
      {"non-200 document", ServerResponse{404, {{"Content-Type", "text/plain"}}, "gone", nullptr},
       "error server returned status: 404"},
      {"refusal", ServerResponse::json(R"({"success":false,"error":{"code":"NOT_FOUND","message":"No such application"}})", 404),
       "error No such application"},
      {"JSON without an error", ServerResponse::json(R"({"success":true,"data":1})"),
       R"(error server error: {"success":true,"data":1})"},
  };
  for (const auto& c : cases) {
    server.setHandler([&](const ServerRequest& req) {
      // The gate passes each time, so each case reaches the letter request.
      return req.target == "/edu/api/v1/auth/me" ? ServerResponse::json(kOwnerMe) : c.reply;
    });
    EXPECT_EQ(call("DownloadAdmissionLetter", "[9]"), c.expected) << c.name;
    auto sent = documentRequests().back();
    EXPECT_EQ(sent.target, "/edu/api/v1/admissions/9/letter");
    // Letters send Accept: application/pdf, unlike DownloadPDF, which sends no Accept header.
    EXPECT_EQ(sent.header("Accept"), "application/pdf");
  }
  // Only the first case wrote the file; the failing cases after it, saving to the same path, left
  // its contents unchanged.
  EXPECT_EQ(readFile(admission), "%PDF letter");
  EXPECT_EQ(dialog.asked.back().title, "Save Admission Letter");
  EXPECT_EQ(dialog.asked.back().defaultFilename, "Admission_Letter_9.pdf");
  ASSERT_EQ(dialog.asked.back().filters.size(), 1u);

  // Cancelled: no request for the letter.
  auto before = documentRequests().size();
  dialog.answer = StandInDialog::Answer::Cancel;
  // Cancelling the dialog answers ok with an empty path, and no letter request follows.
  EXPECT_EQ(call("DownloadTransferLetter", "[4]"), R"(ok "")");
  EXPECT_EQ(dialog.asked.back().title, "Save Transfer Letter");
  EXPECT_EQ(documentRequests().size(), before);
}

TEST_F(DocumentsTest, ALetterThatCannotBeFetchedFailsAfterTheDialog) {
  // The gate passes; the letter never arrives within the (shortened) time-out.
  server.setHandler([](const ServerRequest& req) {
    // Letter requests sleep for 800 ms, four times the 200 ms time-out, while the current-user
    // request is answered at once.
    if (req.target != "/edu/api/v1/auth/me") std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return ServerResponse::json(kOwnerMe);
  });
  // A separate client with a 200 ms time-out, with its own App and method registry, since the
  // fixture's client keeps its own time-out.
  api::Client impatient(server.url(), std::chrono::milliseconds(200));
  App impatientApp(impatient);
  impatientApp.startup(&dialog);
  bridge::Registry methods;
  registerAllMethods(methods, impatientApp);

  auto answer = methods.invoke("DownloadTransferLetter", boost::json::array{4});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.starts_with("download failed: ")) << answer.error().message;
  // The dialog was asked once, before the fetch that timed out.
  ASSERT_EQ(dialog.asked.size(), 1u) << "the user picked a file first";
  // A fetch that fails after the user picked a path leaves no file behind.
  EXPECT_FALSE(fs::exists(dialog.folder / "Transfer_Letter_4.pdf"));
}

}  // namespace
}  // namespace corvalen

namespace corvalen {
namespace {

TEST_F(DocumentsTest, SavingReplacesALinkInsteadOfWritingThroughItAndLeavesNoPartialFile) {
  server.setHandler([](const ServerRequest&) { return pdf("new"); });
  // The outside file sits in the parent of the dialog folder, named by process id, so it is
  // outside the folder that the final loop lists.
  const auto outside = dialog.folder.parent_path() / ("corvalen-outside-" + std::to_string(::getpid()));
  std::ofstream(outside) << "keep me";
  // A symbolic link at the target path points to the outside file.
  fs::create_symlink(outside, dialog.folder / "Report.pdf");

  EXPECT_EQ(call("DownloadPDF", R"(["/edu/api/v1/doc", null, "Report.pdf"])"),
            "ok \"" + (dialog.folder / "Report.pdf").string() + "\"");
  // The link was replaced by an ordinary file, and the outside file still holds its old text.
  EXPECT_FALSE(fs::is_symlink(dialog.folder / "Report.pdf"));
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  fs::remove(outside);
  // Only Report.pdf remains in the folder, so the written file was not left beside a temporary
  // copy.
  for (const auto& entry : fs::directory_iterator(dialog.folder)) {
    EXPECT_EQ(entry.path().filename(), "Report.pdf") << "a temporary file was left behind";
  }
}

TEST_F(DocumentsTest, APathThatDoesNotStartWithASlashIsRefusedBeforeAnyRequest) {
  int requests = 0;
  server.setHandler([&](const ServerRequest&) {
    ++requests;
    return pdf("doc");
  });
  // Each path either lacks a leading '/' or is empty, and each is refused with a "the path"
  // message.
  for (const char* path : {"@evil.example/x.pdf", "edu/api/v1/doc", ":8081/doc", ""}) {
    EXPECT_TRUE(call("DownloadPDF", "[\"" + std::string(path) + "\", null, \"x.pdf\"]").starts_with("error download failed: the path"))
        << path;
  }
  // The handler never ran, so the refusal came before any request.
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace corvalen
