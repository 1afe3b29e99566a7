// Times each case of cases.json as the page runs a program: a fresh
// instance of the once-compiled module, the case's files in a fresh
// folder, then the program to its exit. The medians go into #result as
// JSON, where the benchmark reads them.
'use strict';

async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`cannot fetch ${name}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function runOnce(compiled, program, words, files) {
  let status = null;
  const instance = await createVesko({
    thisProgram: program,
    noInitialRun: true,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then((made) => done(made));
      return {};
    },
    preRun: [(m) => m.FS.init(() => null, () => {}, () => {})],
    onExit(code) { status = code; },
  });
  instance.FS.mkdir('/work');
  instance.FS.chdir('/work');
  for (const [name, bytes] of files) instance.FS.writeFile(name, bytes);
  try {
    const returned = instance.callMain(words);
    if (status === null) status = returned;
  } catch (e) {
    if (!(e && e.name === 'ExitStatus')) throw e;
    status = e.status;
  }
  return status;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const result = document.getElementById('result');
  try {
    const plan = JSON.parse(new TextDecoder().decode(await fetchBytes('cases.json')));
    const compiled = await WebAssembly.compile(await fetchBytes('vesko-web.wasm'));
    const answers = [];
    for (const c of plan.cases) {
      const files = [];
      for (const name of c.files) files.push([name, await fetchBytes(name)]);
      const times = [];
      let status = null;
      for (let run = 0; run < plan.runs + 1; ++run) {
        const start = performance.now();
        status = await runOnce(compiled, c.program, c.words, files);
        if (run > 0) times.push(performance.now() - start); // the first warms the compiled code
      }
      answers.push({ name: c.name, status, ms: median(times) });
    }
    result.textContent = JSON.stringify({ cases: answers });
  } catch (e) {
    result.textContent = JSON.stringify({ error: String(e && e.stack || e) });
  }
}

main();
