// The board's logic design: the host's two registers on a small synchronous
// bus, a FIFO each way, and the echo engine behind them.
//
// Bus: the host holds stb with we, adr and dat_w until the design answers with
// a one-clock ack (done; dat_r holds a read's value) or err (refused), so every
// access takes two clocks.
//   adr 0  data    write: a byte into the receive FIFO (err while it is full)
//                  read:  the oldest byte of the transmit FIFO (err while empty)
//   adr 1  status  read only: bit 0 download full (the receive FIFO is full),
//                  bit 1 upload empty (the transmit FIFO is empty)
// Anything else answers err.
module echo_board #(
    parameter FIFO_DEPTH_LOG2 = 4,
    parameter CYCLES_PER_BYTE = 100
) (
    input  wire       clk,
    input  wire       rst,
    input  wire       bus_stb,
    input  wire       bus_we,
    input  wire [7:0] bus_adr,
    input  wire [7:0] bus_dat_w,
    output reg  [7:0] bus_dat_r,
    output reg        bus_ack,
    output reg        bus_err
);
    localparam ADR_DATA = 8'd0;
    localparam ADR_STATUS = 8'd1;

    wire       rx_full, rx_empty, rx_take;
    wire [7:0] rx_data;
    wire       tx_full, tx_empty, tx_put;
    wire [7:0] tx_data, tx_in;

    // A new access starts on a strobe the design has not answered yet.
    wire start = bus_stb && !bus_ack && !bus_err;
    wire data_write = start && bus_we && bus_adr == ADR_DATA;
    wire data_read = start && !bus_we && bus_adr == ADR_DATA;

    sync_fifo #(.DEPTH_LOG2(FIFO_DEPTH_LOG2)) rx_fifo (
        .clk(clk), .rst(rst),
        .wr_en(data_write), .wr_data(bus_dat_w), .full(rx_full),
        .rd_en(rx_take), .rd_data(rx_data), .empty(rx_empty)
    );

    sync_fifo #(.DEPTH_LOG2(FIFO_DEPTH_LOG2)) tx_fifo (
        .clk(clk), .rst(rst),
        .wr_en(tx_put), .wr_data(tx_in), .full(tx_full),
        .rd_en(data_read), .rd_data(tx_data), .empty(tx_empty)
    );

    echo_engine #(.CYCLES_PER_BYTE(CYCLES_PER_BYTE)) engine (
        .clk(clk), .rst(rst),
        .in_data(rx_data), .in_empty(rx_empty), .in_take(rx_take),
        .out_data(tx_in), .out_put(tx_put), .out_full(tx_full)
    );

    always @(posedge clk) begin
        bus_ack <= 1'b0;
        bus_err <= 1'b0;
        if (rst) begin
            bus_dat_r <= 8'h00;
        end else if (start) begin
            bus_dat_r <= 8'h00;
            case (bus_adr)
                ADR_DATA:
                    if (bus_we) begin
                        bus_ack <= !rx_full;
                        bus_err <= rx_full;
                    end else begin
                        bus_ack <= !tx_empty;
                        bus_err <= tx_empty;
                        bus_dat_r <= tx_empty ? 8'h00 : tx_data;
                    end
                ADR_STATUS: begin
                    bus_ack <= !bus_we;
                    bus_err <= bus_we;
                    bus_dat_r <= {6'b0, tx_empty, rx_full};
                end
                default:
                    bus_err <= 1'b1;
            endcase
        end
    end
endmodule
