// The design's own logic: after reset it says a banner line and a prompt, then
// echoes every byte with ASCII letters in upper case; Enter (CR) is answered
// with CR LF and a new prompt. It handles one byte every CYCLES_PER_BYTE clocks,
// as slowly as a serial line would, so a host that sends fast meets a full
// receive FIFO.
module echo_engine #(
    parameter CYCLES_PER_BYTE = 100
) (
    input  wire       clk,
    input  wire       rst,
    // from the receive FIFO (bytes the host sent)
    input  wire [7:0] in_data,
    input  wire       in_empty,
    output wire       in_take,
    // to the transmit FIFO (bytes for the host)
    output reg  [7:0] out_data,
    output reg        out_put,
    input  wire       out_full
);
    localparam CR = 8'h0d;

    // What it says, in one string: the banner line, then the line end and the
    // prompt, which Enter replays. \015\012 is CR LF.
    localparam TEXT = "Talvoren echo design ready\015\012> ";
    localparam TEXT_LEN = 30;
    localparam [5:0] BANNER_START = 6'd0;
    localparam [5:0] NEWLINE_START = 6'd26;
    localparam [5:0] TEXT_END = TEXT_LEN;

    function [7:0] text;
        input [5:0] index;
        text = TEXT[8 * (TEXT_LEN - 1 - index) +: 8];
    endfunction

    function [7:0] upper;
        input [7:0] c;
        upper = (c >= "a" && c <= "z") ? c - 8'h20 : c;
    endfunction

    localparam PACE_BITS = $clog2(CYCLES_PER_BYTE + 1);

    reg [PACE_BITS-1:0] pace;     // clocks until the next byte may go out
    reg [5:0]           index;    // the next byte of the text being said
    reg                 speaking; // a text is under way

    wire ready = pace == 0 && !out_full;

    // A byte is taken only when the engine is free to answer it at once.
    assign in_take = ready && !speaking && !in_empty;

    always @(posedge clk) begin
        out_put <= 1'b0;
        if (rst) begin
            pace <= 0;
            index <= BANNER_START;
            speaking <= 1'b1;
            out_data <= 8'h00;
        end else if (pace != 0) begin
            pace <= pace - 1'b1;
        end else if (ready && speaking) begin
            out_data <= text(index);
            out_put <= 1'b1;
            pace <= CYCLES_PER_BYTE[PACE_BITS-1:0];
            index <= index + 1'b1;
            speaking <= index + 1'b1 != TEXT_END;
        end else if (in_take) begin
            pace <= CYCLES_PER_BYTE[PACE_BITS-1:0];
            if (in_data == CR) begin
                index <= NEWLINE_START;
                speaking <= 1'b1;
            end else begin
                out_data <= upper(in_data);
                out_put <= 1'b1;
            end
        end
    end
endmodule
