// Converts a comma-separated file with DuckDB's COPY (every column kept as text, as the runner
// keeps them) and prints "rows seconds" (the statement's time). Usage:
// node measure_duckdb_copy.mjs IN OUT json|csv THREADS
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output, format, threads] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const connection = await instance.connect();
const q = (s) => s.replaceAll("'", "''");
const start = performance.now();
const result = await connection.runAndReadAll(
  `COPY (SELECT * FROM read_csv('${q(input)}', delim = ',', header = true, quote = '"', escape = '"', ` +
    `all_varchar = true)) TO '${q(output)}' (FORMAT ${format === 'json' ? 'json' : 'csv'})`);
const seconds = (performance.now() - start) / 1000;
const rows = result.getRows()[0]?.[0] ?? '?';
console.log(`${rows} ${seconds.toFixed(3)}`);
