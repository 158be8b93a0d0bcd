// The chain's web application, as far as the program meets it: "/CL2.html",
// which the browser window opens once the clerk is known, and a payment page
// for the payment window. The application asks for the shop's identity with
// action "1" as soon as it loads and shows what it gets; its buttons send
// actions "2" (title), "3" (payment window) and "4" (move the payment window),
// and any action with any first parameter (an action added to the program is
// tried from here as it is).
//
// Each identity the page receives through onNativeResult is also kept, as it
// arrived, in window.receivedResults, so that tests can compare it exactly,
// and sent back to the server, which shows the last one at
// /simulator/webapp/received (the demo prints it).
//
//   --webapp-payment-after-identity 1   the page opens the payment window by
//                                       itself 3 s after it has the identity

#include <memory>
#include <mutex>
#include <string>

#include "simulator.h"

namespace simulator {

namespace {

const char kAppPage[] = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>体彩兑奖 演示应用</title>
<style>
* { box-sizing: border-box; }
body { margin: 0; padding: 24px; font-family: "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
       background: #f4f7fb; color: #333; }
h1 { margin: 0 0 16px; font-size: 22px; color: #c8102e; }
section { background: #fff; border-radius: 8px; padding: 16px; margin-bottom: 16px;
          box-shadow: 0 2px 6px rgba(0,0,0,0.08); }
h2 { margin: 0 0 10px; font-size: 16px; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 4px 12px; margin: 0 0 10px; }
dt { color: #888; }
dd { margin: 0; white-space: pre-wrap; word-break: break-all; }
input { width: 60%; padding: 6px; font-size: 14px; }
button { padding: 6px 14px; margin: 4px 4px 4px 0; font-size: 14px; cursor: pointer; }
#raw { color: #888; font-size: 12px; white-space: pre-wrap; word-break: break-all; }
</style>
</head>
<body>
<h1>体彩兑奖 演示应用</h1>
<section>
  <h2>店铺与店员 (动作 1)</h2>
  <dl>
    <dt>店员工号</dt><dd id="userId">等待中…</dd>
    <dt>机器码</dt><dd id="UUId"></dd>
    <dt>收银机号</dt><dd id="machine_code"></dd>
    <dt>门店编码</dt><dd id="storeCode"></dd>
    <dt>门店名称</dt><dd id="storeName"></dd>
  </dl>
  <div id="raw"></div>
  <button id="ask">重新获取身份</button>
</section>
<section>
  <h2>窗口标题 (动作 2)</h2>
  <input id="title" value="体彩兑奖R27 · 演示">
  <button id="set-title">设置标题</button>
</section>
<section>
  <h2>支付窗口 (动作 3、4)</h2>
  <input id="pay">
  <button id="open-pay">打开支付窗口</button>
  <button id="place-pay">移到第二个显示器</button>
</section>
<section>
  <h2>任意动作</h2>
  <input id="any-action" value="1" style="width: 15%">
  <input id="any-param" placeholder="params[0]，空则不带 params" style="width: 45%">
  <button id="send-any">发送</button>
</section>
<script>
'use strict';
window.receivedResults = [];
const fields = ['userId', 'UUId', 'machine_code', 'storeCode', 'storeName'];
function post(action, params) {
  window.chrome.webview.postMessage(params === undefined ? {action} : {action, params});
}
window.onNativeResult = function (text) {
  window.receivedResults.push(text);
  fetch('/simulator/webapp/received', {method: 'POST', body: text}).catch(() => {});
  document.getElementById('raw').textContent = text;
  let record = null;
  try { record = JSON.parse(text); } catch (e) { record = null; }
  for (const f of fields) {
    document.getElementById(f).textContent =
        record && typeof record === 'object' && f in record ? String(record[f]) : '';
  }
  if (!record) document.getElementById('userId').textContent = '(POS 服务没有回答)';
  else if (PAYMENT_AFTER_IDENTITY && !paymentOpened) {
    paymentOpened = true;
    setTimeout(() => document.getElementById('open-pay').click(), 3000);
  }
};
let order = 0;
let paymentOpened = false;
document.getElementById('pay').value = location.origin + '/pay.html?order=1';
document.getElementById('ask').onclick = () => post('1');
document.getElementById('set-title').onclick = () => post('2', [document.getElementById('title').value]);
document.getElementById('open-pay').onclick = () => {
  post('3', [document.getElementById('pay').value]);
  order += 1;
  document.getElementById('pay').value = location.origin + '/pay.html?order=' + (order + 1);
};
document.getElementById('place-pay').onclick = () => post('4');
document.getElementById('send-any').onclick = () => {
  const param = document.getElementById('any-param').value;
  post(document.getElementById('any-action').value, param === '' ? undefined : [param]);
};
post('1');
</script>
</body>
</html>
)HTML";

// Draws a 9 by 9 pattern (81 cells) computed from the order parameter alone, so the same order
// gives the same picture. For order=1 the seed goes from 7 to 7 * 31 + 49 = 266; the first cell
// then gets (266 * 1103 + 12345) % 9973 = 6553, which is odd, so it is black. Without an order the
// seed stays 7 and the caption is empty.
const char kPaymentPage[] = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<title>扫码兑奖</title>
<style>
body { margin: 0; padding-top: 40px; text-align: center; background: #1677ff; color: #fff;
       font-family: "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; }
.code { display: inline-grid; grid-template-columns: repeat(9, 18px); gap: 2px; padding: 12px;
        background: #fff; border-radius: 6px; }
.code i { width: 18px; height: 18px; background: #fff; }
.code i.on { background: #000; }
p { font-size: 16px; }
</style>
</head>
<body>
<p>支付宝扫一扫 兑换奖金</p>
<div class="code" id="code"></div>
<p id="order"></p>
<script>
const order = new URLSearchParams(location.search).get('order') || '';
document.getElementById('order').textContent = order ? '兑奖单 ' + order : '';
let seed = 7;
for (const c of order) seed = (seed * 31 + c.charCodeAt(0)) % 9973;
for (let i = 0; i < 81; i++) {
  seed = (seed * 1103 + 12345) % 9973;
  const cell = document.createElement('i');
  if (seed % 2) cell.className = 'on';
  document.getElementById('code').appendChild(cell);
}
</script>
</body>
</html>
)HTML";

}  // namespace

std::string WebAppPage(const Options& options) {
    std::string page = kAppPage;
    const std::string marker = "PAYMENT_AFTER_IDENTITY";
    const auto payment = options.find("webapp-payment-after-identity");
    page.replace(page.find(marker), marker.size(),
                 payment != options.end() && payment->second == "1" ? "true" : "false");
    return page;
}

void AddWebApp(httplib::Server& server, const Options& options) {
    const std::string page = WebAppPage(options);
    server.Get("/CL2.html", [page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    struct Received {
        std::mutex mutex;
        std::string text;
        int count = 0;
    };
    auto received = std::make_shared<Received>();
    server.Post("/simulator/webapp/received",
                [received](const httplib::Request& req, httplib::Response& res) {
                    std::lock_guard<std::mutex> lock(received->mutex);
                    received->text = req.body;
                    ++received->count;
                    res.set_content("ok\n", "text/plain");
                });
    server.Get(
        "/simulator/webapp/received", [received](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(received->mutex);
            res.set_content(
                "count: " + std::to_string(received->count) + "\nlast: " + received->text + "\n",
                "text/plain; charset=utf-8");
        });
    server.Get("/pay.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPaymentPage, "text/html; charset=utf-8");
    });
}

}  // namespace simulator
