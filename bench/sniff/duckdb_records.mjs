// Prints, for each file named on the command line, one JSON line with what DuckDB's read_csv
// makes of it with its own sniffer, every column as text: {"file", "columns", "rows"} or
// {"file", "error"}. Usage: node duckdb_records.mjs FILE...
import { DuckDBInstance } from '@duckdb/node-api';

const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
const connection = await instance.connect();
for (const file of process.argv.slice(2)) {
  const quoted = file.replaceAll("'", "''");
  try {
    const reader = await connection.runAndReadAll(`SELECT * FROM read_csv('${quoted}', all_varchar = true)`);
    const columns = reader.columnNames();
    const rows = reader.getRows().map((row) => row.map((v) => (v === null ? null : String(v))));
    let dialect = null;
    try {
      const s = await connection.runAndReadAll(`SELECT Delimiter, Quote, Escape, SkipRows, HasHeader FROM sniff_csv('${quoted}')`);
      dialect = s.getRows()[0].map((v) => String(v));
    } catch (e) {
      dialect = null;
    }
    console.log(JSON.stringify({ file, columns, rows, dialect }));
  } catch (e) {
    console.log(JSON.stringify({ file, error: String(e.message).split('\n')[0] }));
  }
}
