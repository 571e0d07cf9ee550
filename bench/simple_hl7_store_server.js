// simple-hl7's TCP server that commits each message durably before it answers with its ACK: the
// reference for `listen --store` in scripts/bench-listen.sh. One insert per message, each its own
// transaction, in a SQLite file in WAL mode with synchronous=FULL (better-sqlite3, synchronous
// calls, so the row is on disk before res.end() writes the ACK).
// Usage: node simple_hl7_store_server.js PORT DATABASE
const hl7 = require('simple-hl7');
const Database = require('better-sqlite3');

const db = new Database(process.argv[3]);
db.pragma('journal_mode = WAL');
db.pragma('synchronous = FULL');
db.exec(`CREATE TABLE IF NOT EXISTS received (
  id INTEGER PRIMARY KEY,
  control_id TEXT,
  sending_application TEXT NOT NULL,
  sending_facility TEXT NOT NULL,
  type TEXT NOT NULL,
  peer TEXT NOT NULL,               -- the server does not say; ''
  received_at TEXT NOT NULL,
  message BLOB NOT NULL)`);
const insert = db.prepare(`INSERT INTO received (control_id, sending_application,
  sending_facility, type, peer, received_at, message) VALUES (?, ?, ?, ?, ?, ?, ?)`);

const app = hl7.tcp();
// The header's fields count from MSH-3 here: getField(8) is MSH-10. The raw text is framed.
app.use((req, res, next) => {
  insert.run(String(req.msg.header.getField(8)), String(req.sender), String(req.facility),
             `${req.type}^${req.event}`, '', new Date().toISOString(),
             Buffer.from(req.raw.substring(1, req.raw.length - 2)));
  res.end();
});
app.start(Number(process.argv[2]));
