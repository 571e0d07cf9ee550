// simple-hl7's TCP server answering every message with its own ACK, as its README sets it up:
// the reference for scripts/bench-listen.sh. Usage: node simple_hl7_server.js PORT
const hl7 = require('simple-hl7');

const app = hl7.tcp();
app.use((req, res, next) => res.end());
app.start(Number(process.argv[2]));
