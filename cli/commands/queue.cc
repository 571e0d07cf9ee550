// hl7xml queue add, send and list on the library's outbox.
#include "commands/queue.h"

#include <filesystem>

#include "commands/send.h"
#include "commands/subcommand.h"
#include "exit_codes.h"
#include "hl7_outbox.h"
#include "mllp/answer_match.h"
#include "mllp/client.h"

namespace hl7xml_cli {
namespace {

using hl7::link::Outbox;
using hl7::link::OutboxEntry;
using hl7::link::OutboxEvent;
using hl7::link::OutboxSendResult;

// Turns the three queue subcommands into calls on an Outbox and prints what comes back as JSON
// lines, one per message or settled attempt. Adding collects and parses the whole input before it
// opens the store, sending hands the client and a callback to the outbox and maps the result to an
// exit code, and listing walks the stored entries. The three share one QueueOptions filled by the
// command line, and each run opens the outbox for itself. Failures of the store leave as
// StoreError, and bad input or a locked outbox as InputError.
Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// Fields that may hold nothing go through TextOrNull, so an entry with an empty answerCode prints
// "acknowledgmentCode": null and a reader of the output need not tell an empty string from a
// missing value.
Json EntryJson(const OutboxEntry& entry) {
  return {{"id", entry.id},
          {"messageControlId", entry.controlId},
          {"state", entry.state},
          {"attempts", entry.attempts},
          {"acknowledgmentCode", TextOrNull(entry.answerCode)},
          {"answer", TextOrNull(entry.answer)},
          {"lastError", TextOrNull(entry.lastError)},
          {"file", entry.source},
          {"addedAt", entry.addedAt},
          {"lastAttemptAt", TextOrNull(entry.lastAttemptAt)},
          {"doneAt", TextOrNull(entry.doneAt)}};
}

// Turns a failed open into StoreError, so callers use the returned pointer without checking it.
std::unique_ptr<Outbox> OpenOutbox(const std::string& path) {
  std::string error;
  std::unique_ptr<Outbox> outbox = Outbox::open(path, &error);
  if (!outbox) throw StoreError(error);
  return outbox;
}

// The line of an attempt: its answer, if any, and what became of the message.
Json AttemptLine(const OutboxEvent& event) {
  Json line = {{"id", event.entry.id}, {"messageControlId", event.entry.controlId}};
  // An attempt can end without any answer, as on a transport error; the line then carries no
  // answerType and no acknowledgment fields.
  if (event.answer.status != hl7::link::Answer::kNone) {
    line["answerType"] = event.answer.type;
    line.update(AcknowledgmentJson(IdentityOf(event.answer)));
  }
  // A settled message is either accepted or rejected, so any status but kAccepted is printed as
  // rejected. A message given up on is not settled and gets its state further down.
  if (event.kind == OutboxEvent::kSettled) {
    line["state"] = event.answer.status == hl7::link::Answer::kAccepted ? "accepted" : "rejected";
  }
  AddIgnored(line, event.answer.ignored);
  line["attempts"] = event.attempts;
  // Giving up leaves the message in the outbox, hence "pending" along with the failure that ended
  // the run.
  if (event.kind == OutboxEvent::kGaveUp) {
    line["state"] = "pending";
    line["error"] = event.failure;
  }
  return line;
}

}  // namespace

int RunQueueAdd(const QueueOptions& options, std::ostream& out) {
  std::vector<Outbox::Added> added;
  std::vector<std::string> controlIds;
  // Checked before the file is opened, so that a file holding no message leaves no outbox.
  for (const Outgoing& item : CollectMessages(options.files, options.header)) {
    const hl7::link::ReceivedFrame read = hl7::link::ReceivedFrame::read(item.message);
    // One unparsable message throws here, before anything is stored: with three files of which the
    // second is bad, the first is not added either.
    if (!read.parsed) throw InputError(item.file + ": " + read.error);
    // Kept in step with added, so that index i means the same message in controlIds, added and ids
    // when the lines are printed.
    controlIds.push_back(read.value("MSH-10"));
    added.push_back({item.file, item.message});
  }
  std::string error;
  std::vector<std::int64_t> ids;
  // All messages go to the store in a single call, and the outbox is closed again at the end of
  // this statement, before the first id is printed.
  if (!OpenOutbox(options.database)->add(added, &ids, &error)) throw StoreError(error);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out << JsonLine({{"id", ids[i]},
                     {"file", added[i].source},
                     {"messageControlId", controlIds[i]},
                     {"state", "pending"}})
        << '\n';
  }
  out.flush();
  return kExitOk;
}

int RunQueueSend(const QueueOptions& options, std::ostream& out, std::ostream& err) {
  const auto client =
      PeerClient(options.target, options.timeoutSeconds, options.trace ? &err : nullptr);
  UseTls(*client, options.tls, "queue send", err);
  const std::unique_ptr<Outbox> outbox = OpenOutbox(options.database);
  hl7::link::OutboxSendPolicy policy;
  // Fractions of a second survive down to the millisecond and the rest is cut off: 1.5 becomes
  // 1500 ms.
  policy.retryFor =
      std::chrono::milliseconds(static_cast<long long>(options.retryForSeconds * 1000));
  policy.waitForLock = options.waitForLock;
  const OutboxSendResult result = outbox->send(*client, policy, [&](const OutboxEvent& event) {
    // A retry is only reported on err, so out gets no line for a message until it is settled or
    // given up on.
    if (event.kind == OutboxEvent::kRetrying) {
      err << "hl7xml queue send: message " << event.entry.id << ": " << event.failure
          << "; retrying in " << event.wait.count() << " ms\n";
      return;
    }
    // Flushed for each message, because a run may last long and whoever reads the output should
    // see each outcome as it happens.
    out << JsonLine(AttemptLine(event)) << std::endl;
    if (event.kind == OutboxEvent::kGaveUp) {
      err << "hl7xml queue send: message " << event.entry.id << ": " << event.failure
          << "; still pending after " << options.retryForSeconds << " s\n";
    }
  });
  // Giving up takes precedence over rejections: a run that had two messages rejected and then gave
  // up on a third returns kExitTransport, not kExitRejected.
  switch (result.status) {
    case OutboxSendResult::kLocked:
      throw InputError(options.database + ": " + result.error);
    case OutboxSendResult::kStoreFailed:
      throw StoreError(result.error);
    case OutboxSendResult::kGaveUp:
      return kExitTransport;
    case OutboxSendResult::kDone:
      break;
  }
  return result.rejected > 0 ? kExitRejected : kExitOk;
}

int RunQueueList(const QueueOptions& options, std::ostream& out) {
  // Listing a mistyped name must not leave an empty store behind.
  if (!std::filesystem::exists(options.database)) {
    throw InputError(options.database + ": no such file");
  }
  std::string error;
  // Entries are printed as the callback receives them, so an error partway leaves the earlier
  // lines already written to out.
  if (!OpenOutbox(options.database)
           ->list([&](const OutboxEntry& entry) { out << JsonLine(EntryJson(entry)) << '\n'; },
                  &error)) {
    throw StoreError(error);
  }
  out.flush();
  return kExitOk;
}

void AddQueueCommand(Subcommands& commands) {
  // Held by commands because the run callbacks keep references to it after this function has
  // returned.
  QueueOptions& queue = commands.hold<QueueOptions>();
  std::ostream& out = commands.out();
  CLI::App* command = commands.app().add_subcommand(
      "queue",
      "A durable outbox in a SQLite file: messages added stay until the LIS has accepted or "
      "rejected them, whether the LIS is down or the tool is killed.");
  // Exactly one of add, send and list must be given, which is what lets them bind their options to
  // the same QueueOptions.
  command->require_subcommand(1);

  CLI::App* add = command->add_subcommand(
      "add",
      "Stores each message of the files (as send reads them) and prints its id once all "
      "are on disk.");
  add->add_option("database", queue.database, "SQLite file")->required();
  // Positionals fill in the order declared: in "queue add outbox.db a.hl7 b.hl7" the first is the
  // database and the other two are files.
  add->add_option("files", queue.files, "message files (default: standard input)");
  AddHeaderOptions(add, queue.header);
  add->footer(Footer("hl7xml queue add outbox.db result.hl7"));
  commands.runs(add, [&queue, &out] { return RunQueueAdd(queue, out); });

  CLI::App* send = command->add_subcommand(
      "send",
      "Delivers the stored messages in order, one at a time: AA/CA accepts, AR/CR rejects and "
      "goes on, AE/CE, no answer or a transport error retries the same message after a growing "
      "pause. Exit 0 when all are accepted, 1 when any was rejected, 4 when a message failed for "
      "--retry-for seconds (it stays pending).");
  send->add_option("database", queue.database, "SQLite file")->required();
  send->add_option("target", queue.target, "HOST:PORT of the LIS")->required();
  send->add_option("--retry-for", queue.retryForSeconds,
                   "seconds one message is retried before the run gives up")
      ->check(NumberIn(0, kMaxSeconds))
      ->capture_default_str();
  send->add_flag("--wait", queue.waitForLock,
                 "wait while another queue send has the outbox, instead of exit 2");
  AddPeerOptions(send, queue.timeoutSeconds, queue.trace);
  AddTlsClientOptions(send, queue.tls);
  send->footer(Footer("hl7xml queue send outbox.db 127.0.0.1:2575 --retry-for 3600"));
  commands.runs(send,
                [&queue, &out, &err = commands.err()] { return RunQueueSend(queue, out, err); });

  CLI::App* list = command->add_subcommand(
      "list",
      "Prints one JSON line per stored message: id, MSH-10, state, attempts, last "
      "answer, times.");
  list->add_option("database", queue.database, "SQLite file")->required();
  list->footer(Footer("hl7xml queue list outbox.db"));
  commands.runs(list, [&queue, &out] { return RunQueueList(queue, out); });
}

}  // namespace hl7xml_cli
