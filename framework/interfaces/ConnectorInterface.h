// IKVBConnector: the system's one network transport (class KVBSocketConnector of the connectors
// library, reached by CLSID_KVBSocketConnector), and IKVBConnectorEvents, which its sinks implement
// to see every piece of data it receives.
//
// Failures are raised, not returned. Open, Close, ReadString, WriteString and WriteData throw
// vlm::ComError (platform/com/ComError.h) with E_FAIL and an error object whose description names
// the method and the problem ("SocketConnector::ReadString - Can't read data. ..."), or
// "Connection timeout: " and the host after an idle time-out. Callers in the same process catch it:
//     try {
//         connector->ReadString(line.ReleaseAndGetAddressOf(), 1024, terminator);
//     } catch (const vlm::ComError& e) {
//         log(e.Description());
//     }
// Through IDispatch the same failure answers DISP_E_EXCEPTION with the description in EXCEPINFO.
// ErrorNo and ErrorStr never report a failure: they stay 0 and empty.
//
// Members (DISPIDs in brackets)
// - Open [1] (bSource, bName, lPort, lFlags): connects to bName:lPort over IPv4 (a dotted address
//   is used as it is, any other name is resolved). With a null bName, a negative lPort adopts the
//   socket whose descriptor is -lPort (the connector owns it from then on); lPort 0 keeps the
//   socket of an earlier Open with a name, a positive lPort stores it as the socket; without an
//   earlier name it fails. bSource and lFlags are not used.
// - Close [2]: closes the socket, if any. Releasing the last reference closes it too.
// - Timeout [3]: a read's idle time-out in ms; 0 waits without limit, a negative one fails a read
//   as soon as no data is waiting.
// - ReadString [8] (out text, dwSize, bstrTerminator): the text up to the terminator, without it
//   (a null BSTR when nothing came before it). Bytes after the terminator are kept for the next
//   read, so two commands in one packet come back one per read. A null or empty terminator returns
//   whatever is waiting, or the next piece received. dwSize only reserves room. Every piece
//   received goes to each sink's OnData before the terminator is looked for; a sink may change
//   Terminator and so end the read early. NUL bytes arrive as blanks; all other bytes unchanged.
// - WriteString [9]: sends the text as ANSI bytes. WriteData [10]: sends the byte array the
//   VARIANT holds, but its last element (the system's arrays end with a NUL element).
// - Terminator [11]: the terminator as ANSI text.
// - Read [6] and Write [7] answer E_NOTIMPL. They and ReadString are not reachable by IDispatch:
//   their pointer parameters before the last have no VARIANT form here.
#pragma once

#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBSocketConnector = MakeGuid("992CB859-A1F2-4EE5-B4DA-843BF5E4C905");
inline constexpr GUID LIBID_CONNECTORSLib = MakeGuid("D86048EC-CA30-47B9-8557-193A4687D80D");

struct IKVBConnectorEvents : IUnknown {
    static constexpr IID iid = MakeGuid("AC358590-6EBC-4A94-A55E-5A4153944FA1");
    // The received piece as text; its result is ignored.
    virtual HRESULT OnData(BSTR bstrData) = 0;

protected:
    ~IKVBConnectorEvents() = default;
};

struct IKVBConnector : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("32930857-7415-496D-BDB5-54136F545600");
    virtual HRESULT Open(BSTR bSource, BSTR bName, LONG lPort, LONG lFlags) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_Timeout(LONG* timeout) = 0;
    virtual HRESULT put_Timeout(LONG timeout) = 0;
    virtual HRESULT get_ErrorNo(LONG* errorNo) = 0;
    virtual HRESULT get_ErrorStr(BSTR* errorStr) = 0;
    virtual HRESULT Read(unsigned char** bstrData, LONG* lLength) = 0;
    virtual HRESULT Write(unsigned char* bstrData, LONG lLength) = 0;
    virtual HRESULT ReadString(BSTR* bstrData, LONG dwSize, BSTR bstrTerminator) = 0;
    virtual HRESULT WriteString(BSTR bstrData) = 0;
    virtual HRESULT WriteData(VARIANT pData) = 0;
    virtual HRESULT get_Terminator(BSTR* terminator) = 0;
    virtual HRESULT put_Terminator(BSTR terminator) = 0;
    // Two slots no one calls, kept so the table has its full length: both answer E_NOTIMPL, the
    // first after freeing its BSTR.
    virtual HRESULT ReservedA(LONG a, LONG b, BSTR text) = 0;
    virtual HRESULT ReservedB(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f) = 0;

protected:
    ~IKVBConnector() = default;
};

template <> struct vlm::DispatchTable<IKVBConnector> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBConnector::Open>("Open", 1),
        DispMethod<&IKVBConnector::Close>("Close", 2),
        DispGet<&IKVBConnector::get_Timeout>("Timeout", 3),
        DispPut<&IKVBConnector::put_Timeout>("Timeout", 3),
        DispGet<&IKVBConnector::get_ErrorNo>("ErrorNo", 4),
        DispGet<&IKVBConnector::get_ErrorStr>("ErrorStr", 5),
        DispMethod<&IKVBConnector::WriteString>("WriteString", 9),
        DispMethod<&IKVBConnector::WriteData>("WriteData", 10),
        DispGet<&IKVBConnector::get_Terminator>("Terminator", 11),
        DispPut<&IKVBConnector::put_Terminator>("Terminator", 11),
    };
};
