// Reads a delimited file with DuckDB's read_csv into an in-memory table, every column kept as
// text, and prints "rows seconds MB/s peak-RSS-MB". Usage: node measure_duckdb.mjs FILE SEP THREADS
import { statSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

const [file, sep, threads] = process.argv.slice(2);
const delim = sep === 'tab' ? '\\t' : sep;
const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const connection = await instance.connect();
const quoted = file.replaceAll("'", "''");
const start = performance.now();
await connection.run(
  `CREATE TABLE t AS SELECT * FROM read_csv('${quoted}', delim = E'${delim}', header = true, ` +
    `quote = '"', escape = '"', all_varchar = true)`);
const seconds = (performance.now() - start) / 1000;
const rows = (await connection.runAndReadAll('SELECT count(*) FROM t')).getRows()[0][0];
const mb = statSync(file).size / 1e6;
const rss = process.resourceUsage().maxRSS / 1024;
console.log(`${rows} ${seconds.toFixed(3)} ${(mb / seconds).toFixed(1)} ${rss.toFixed(1)}`);
