// Posts hook bodies the way Claude Code's HTTP hooks do: Node's HTTP client with a keep-alive
// agent, Content-Type application/json, no Origin. Arguments: the port, then route=file pairs,
// sent one after another. Prints the answers as a JSON array.
import fs from 'node:fs';
import http from 'node:http';

const [porta, ...pares] = process.argv.slice(2);
const agente = new http.Agent({ keepAlive: true });

function postar(rota, corpo) {
  return new Promise((ok, falha) => {
    const req = http.request({
      host: '127.0.0.1', port: Number(porta), method: 'POST', path: rota, agent: agente,
      headers: {
        'Content-Type': 'application/json',
        'Connection': 'keep-alive',
        'Content-Length': Buffer.byteLength(corpo),
      },
    }, (res) => {
      let dados = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { dados += d; });
      res.on('end', () => ok({ status: res.statusCode, tipo: res.headers['content-type'], corpo: dados }));
    });
    req.on('error', falha);
    req.end(corpo);
  });
}

(async () => {
  const respostas = [];
  for (const par of pares) {
    const i = par.indexOf('=');
    respostas.push(await postar(par.slice(0, i), fs.readFileSync(par.slice(i + 1), 'utf8')));
  }
  process.stdout.write(JSON.stringify(respostas));
  agente.destroy();
})().catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
