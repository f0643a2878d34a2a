/*
 * Gives each listed comm error code its own Japanese text for the critical box that
 * handleCommEvent shows. Any code without its own case gets the default row's text.
 */
#include "link/comm_event_handler.h"

QString commErrorMessage(comm::EventCode code)
{
    switch (code) {
    case comm::Break: return QStringLiteral("中断信号を受信");
    case comm::CtsTimeout: return QStringLiteral("CTSタイムアウト");
    case comm::DsrTimeout: return QStringLiteral("DSRタイムアウト");
    case comm::Frame: return QStringLiteral("フレーム エラー");
    case comm::Overrun: return QStringLiteral("ポート オーバーラン");
    case comm::CdTimeout: return QStringLiteral("CDタイムアウト");
    case comm::RxOver: return QStringLiteral("受信バッファ オーバーフロー");
    case comm::RxParity: return QStringLiteral("パリティ エラー");
    case comm::TxFull: return QStringLiteral("送信バッファがいっぱい");
    case comm::Dcb: return QStringLiteral("予期しないDCBエラー");
    default: return QStringLiteral("その他の通信エラー");
    }
}
